/*
 * Keeps a fixed table that pairs each rendering context with a heap buffer holding the GLEW
 * version and extension flags seen while it was current. CreateGLEWContext must run with the
 * context current: it claims a free slot, runs glewInit, checks the needed entry points and copies
 * GLEW's global flags into the slot. glewGetContext and CurrentGlewState later find the slot by
 * the handle current on the calling thread, and DeleteGLEWContext releases the buffer and frees
 * the slot. A null handle marks a free slot.
 */
#include <GL/glew.h>

#include "gl/glew_contexts.h"
#include "gl/gl_errors.h"
#include "image/tracked_buffer.h"
#include "runtime/debug_report.h"

namespace {

struct GlewContextSlot {
    RenderingContextHandle renderingContext = nullptr;
    TrackedBuffer state;
};

GlewContextSlot gGlewSlots[kGlewContextSlots];

// Keeps only the low 32 bits of a handle, for the log's %X.
uint32_t HandleBits(const void *handle) { return uint32_t(reinterpret_cast<uintptr_t>(handle)); }

GlewContextSlot *FindSlot(RenderingContextHandle renderingContext) {
    // A null handle would otherwise match the first free slot, whose handle is null.
    if (!renderingContext) return nullptr;
    for (GlewContextSlot &slot : gGlewSlots)
        if (slot.renderingContext == renderingContext) return &slot;
    return nullptr;
}

GlewContextSlot *FirstFreeSlot() {
    for (GlewContextSlot &slot : gGlewSlots)
        if (!slot.renderingContext) return &slot;
    return nullptr;
}

void CaptureGlewFlags(GlewContextState &state) {
    state.version11 = GLEW_VERSION_1_1;
    state.version12 = GLEW_VERSION_1_2;
    state.version121 = GLEW_VERSION_1_2_1;
    state.version13 = GLEW_VERSION_1_3;
    state.version14 = GLEW_VERSION_1_4;
    state.version15 = GLEW_VERSION_1_5;
    state.version20 = GLEW_VERSION_2_0;
    state.version21 = GLEW_VERSION_2_1;
    state.version30 = GLEW_VERSION_3_0;
    state.version31 = GLEW_VERSION_3_1;
    state.version32 = GLEW_VERSION_3_2;
    state.version33 = GLEW_VERSION_3_3;
    state.version40 = GLEW_VERSION_4_0;
    state.version41 = GLEW_VERSION_4_1;
    state.version42 = GLEW_VERSION_4_2;
    state.version43 = GLEW_VERSION_4_3;
    state.version44 = GLEW_VERSION_4_4;
    state.arbTextureMultisample = GLEW_ARB_texture_multisample;
    state.arbFramebufferObject = GLEW_ARB_framebuffer_object;
    state.arbVertexBufferObject = GLEW_ARB_vertex_buffer_object;
    state.arbPixelBufferObject = GLEW_ARB_pixel_buffer_object;
    state.arbTextureNonPowerOfTwo = GLEW_ARB_texture_non_power_of_two;
    state.arbTextureFloat = GLEW_ARB_texture_float;
    state.arbShadingLanguage100 = GLEW_ARB_shading_language_100;
    state.arbShaderObjects = GLEW_ARB_shader_objects;
    state.arbVertexShader = GLEW_ARB_vertex_shader;
    state.arbFragmentShader = GLEW_ARB_fragment_shader;
}

// The entry points the preview and the shader programs call, for what the context offers.
bool NeededEntryPointsLoaded() {
    if (!GLEW_VERSION_1_1) return false;
    // Framebuffer entry points are demanded for a 3.0 context, or for the ARB extension alone.
    const bool framebuffers = GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object;
    // Each clause asks for entry points only when the context reports the matching version or
    // extension; a 2.0 context whose glCreateProgram stayed null fails, while a 1.2 context needs
    // none of them.
    return (!GLEW_VERSION_1_3 || glActiveTexture) && (!GLEW_VERSION_1_5 || glGenBuffers) &&
           (!GLEW_VERSION_2_0 || (glCreateProgram && glUseProgram && glUniform4f)) &&
           (!GLEW_ARB_shader_objects || (glCreateProgramObjectARB && glUseProgramObjectARB)) &&
           (!framebuffers || (glGenFramebuffers && glGenRenderbuffers && glBlitFramebuffer));
}

// glewInit answers "no GLX display" for contexts made current through EGL after it has loaded
// every GL entry point; that answer is as good as success once the entry points are there.
bool GlewInitialized(GLenum result) {
    if (result != GLEW_OK && result != GLEW_ERROR_NO_GLX_DISPLAY) return false;
    return NeededEntryPointsLoaded();
}

}  // namespace

bool CreateGLEWContext() {
    RenderingContextHandle current = CurrentRenderingContext();
    // A context gets at most one slot.
    if (FindSlot(current)) {
        REPORT_DEBUG(kTitleUnexpected,
                     "CreateGLEWContext() - A GLEW context for OpenGL rendering context 0x%X already "
                     "exists.",
                     HandleBits(current));
        return false;
    }
    GlewContextSlot *slot = FirstFreeSlot();
    if (!slot) {
        REPORT_DEBUG(kTitleUnexpected,
                     "CreateGLEWContext() - The GLEW context descriptor array is full.");
        return false;
    }
    // A nonzero answer means the buffer could not be sized; the slot is still unclaimed, so
    // nothing has to be undone.
    if (ReallocateBuffer(sizeof(GlewContextState), &slot->state) != 0) {
        REPORT_DEBUG(kTitleUnexpected, "CreateGLEWContext() - Can't allocate memory for GLEW context.");
        return false;
    }
    const GLenum result = glewInit();
    if (!GlewInitialized(result)) {
        REPORT_DEBUG(kTitleUnexpected,
                     "CreateGLEWContext() - The GLEW context could not be initialized. Error = '%s'.",
                     reinterpret_cast<const char *>(glewGetErrorString(result)));
        // The slot's handle is still null, so freeing the buffer returns the slot to the free
        // pool.
        DeallocateBuffer(&slot->state);
        return false;
    }
    DiscardOpenGLErrors();  // GLEW's probing may leave an error behind
    // Value-initialised, every flag starts false before the capture overwrites it.
    auto *state = new (slot->state.data) GlewContextState{};
    CaptureGlewFlags(*state);
    // The handle is written last, so a slot counts as in use only once its state is complete.
    slot->renderingContext = current;
    return true;
}

void DeleteGLEWContext(RenderingContextHandle renderingContext) {
    GlewContextSlot *slot = FindSlot(renderingContext);
    if (!slot) {
        REPORT_DEBUG(kTitleUnexpected,
                     "DeleteGLEWContext() - Failed to obtain GLEW context for OpenGL rendering context "
                     "0x%X.",
                     HandleBits(renderingContext));
        return;
    }
    DeallocateBuffer(&slot->state);
    slot->renderingContext = nullptr;
}

GlewContextState *glewGetContext() {
    RenderingContextHandle current = CurrentRenderingContext();
    if (!current) {
        REPORT_DEBUG(kTitleUnexpected,
                     "glewGetContext() - Failed to obtain OpenGL rendering context from current "
                     "context.");
        return nullptr;
    }
    GlewContextSlot *slot = FindSlot(current);
    if (!slot) {
        REPORT_DEBUG(kTitleUnexpected,
                     "glewGetContext() - Failed to find GLEW context descriptor for OpenGL current "
                     "context 0x%X.",
                     HandleBits(current));
        return nullptr;
    }
    // The pointer stays valid until DeleteGLEWContext frees this slot's buffer.
    return static_cast<GlewContextState *>(slot->state.data);
}

const GlewContextState &CurrentGlewState() {
    // Callers can test flags without a null check; with no slot every capability reads as absent.
    static const GlewContextState kNone{};
    const GlewContextState *state = glewGetContext();
    return state ? *state : kNone;
}

double HighestGlewVersion(const GlewContextState &s) {
    const struct {
        bool present;
        double version;
    } kVersions[] = {
        {s.version44, 4.4}, {s.version43, 4.3}, {s.version42, 4.2}, {s.version41, 4.1},
        {s.version40, 4.0}, {s.version33, 3.3}, {s.version32, 3.2}, {s.version31, 3.1},
        {s.version30, 3.0}, {s.version21, 2.1}, {s.version20, 2.0}, {s.version15, 1.5},
        {s.version14, 1.4}, {s.version13, 1.3}, {s.version121, 1.21}, {s.version12, 1.2},
        {s.version11, 1.1},
    };
    // Scanned highest first, the first present flag wins: a context with flags up to 3.3 set and
    // 4.0 unset gives 3.3.
    for (const auto &entry : kVersions)
        if (entry.present) return entry.version;
    return 0.0;
}

int GlewContextsInUse() {
    int count = 0;
    for (const GlewContextSlot &slot : gGlewSlots) count += slot.renderingContext != nullptr;
    return count;
}
