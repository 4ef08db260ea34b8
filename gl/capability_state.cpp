// Filling the capability state for the context current on the render thread.
#include <GL/glew.h>

#include <cstring>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/gl_errors.h"
#include "runtime/debug_report.h"

namespace {

constexpr const char *kTitleUnexpectedLower = "Debug:  Unexpected error";

const char *TrueFalse(bool value) { return value ? "true" : "false"; }

const char *MultisampleModeName(int32_t mode) {
    switch (mode) {
        case MULTISAMPLE_RENDERBUFFER: return "Multisampled RenderBuffer";
        case MULTISAMPLE_TEXTURE: return "Multisampled Texture";
        default: return "None";
    }
}

// Keeps GL_VERSION up to its first space, cut to 63 characters so the terminator fits: "4.6 (Core
// Profile)" is kept as "4.6". A null string leaves the field empty.
void KeepOpenGLVersionWord(OpenGLCapabilities &gl) {
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    gl.openGLVersion[0] = '\0';
    if (!version) return;
    size_t length = std::strcspn(version, " ");
    if (length >= sizeof gl.openGLVersion) length = sizeof gl.openGLVersion - 1;
    std::memcpy(gl.openGLVersion, version, length);
    gl.openGLVersion[length] = '\0';
}

void ReadMaximumSizes(OpenGLCapabilities &gl) {
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, gl.maxViewportDims);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl.maxTextureSize);
    // One error check covers both queries, so a failure is not pinned to either of them.
    REPORT_GL_ERROR(kTitleUnexpectedLower, "Error retrieving GL_MAX_VIEWPORT_DIMS or GL_MAX_TEXTURE_SIZE.\n");
}

// The vertex buffer, pixel buffer and mipmap answers are recomputed from the current context's
// GLEW state rather than stored, so this must run with that context current; UseOffscreenBitmap is
// logged as the inverse of GPU acceleration.
void LogOptions(const OpenGLCapabilities &gl) {
    const uint32_t setting = gl.setting;
    REPORT_TRACE(
        "OpenGL Options settings:\n\n\tOpenGL Optimization Setting = %s\n\tUseOffscreenBitmap = "
        "%s\n\tUseVertexBufferObjects = %s\n\tUseFrameBufferObjects = %s\n\tUsePixelBufferObjects = "
        "%s\n\tUseShaderProgram = %s\n\tMustUsePowerOfTwoSizedTextures = %s\n\tUse MipMapped "
        "Textures = %s\n\tUse Multisample Mode = %s\n\tMaximum NNumber Of Samples = %d\n\n",
        DrawingSettingName(setting), TrueFalse(!gl.GPUAcceleration),
        TrueFalse(UseVertexBufferObjects(gl)), TrueFalse(gl.UseFrameBufferObjects),
        TrueFalse(UsePixelBufferObjects(gl)), TrueFalse(UseShaderProgram(gl)),
        TrueFalse(gl.MustUsePowerOfTwoSizedTextures), TrueFalse(UseMipMappedTextures(gl)),
        MultisampleModeName(gl.multisampleMode), gl.maxSamples);
    const OpenGLTextureFormat &f8 = gl.textureFormat8;
    const OpenGLTextureFormat &f16 = gl.textureFormat16;
    const OpenGLTextureFormat &f32 = gl.textureFormat32;
    REPORT_TRACE(
        "Selected Internal Texture Formats:\n\n\t 8 bit color: Format = %s, Pixel Depth = %u bytes, "
        "Data Type = %s\n\t16 bit color: Format = %s, Pixel Depth = %u bytes, Data Type = %s\n\t32 "
        "bit color: Format = %s, Pixel Depth = %u bytes, Data Type = %s\n\n",
        GLInternalFormatName(f8.internalFormat), f8.bytesPerPixel, GLDataTypeName(f8.dataType).c_str(),
        GLInternalFormatName(f16.internalFormat), f16.bytesPerPixel,
        GLDataTypeName(f16.dataType).c_str(), GLInternalFormatName(f32.internalFormat),
        f32.bytesPerPixel, GLDataTypeName(f32.dataType).c_str());
}

}  // namespace

int32_t DetermineOpenGLVendor() {
    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    if (!vendor) {
        // A null vendor string is reported and becomes VENDOR_UNAVAILABLE, which the power-of-two
        // rule treats like any vendor other than NVIDIA.
        REPORT_DEBUG(kTitleUnexpected, "DetermineOpenGLVendor() - Failed to obtain OpenGL vendor string.");
        return VENDOR_UNAVAILABLE;
    }
    return VendorCodeOf(vendor);
}

void DetermineFBOSupport(OpenGLCapabilities &gl) {
    // The flag makes this run once per capability record; only clearing it lets the decision be
    // made again.
    if (gl.fboSupportDetermined) return;
    const GlewContextState &glew = CurrentGlewState();
    GLint maxSamples = 0;
    // GL_MAX_SAMPLES is queried only when the context can answer it; otherwise 0 stays, which
    // DecideFBOSupport treats as no multisampling.
    if (CanQueryMaxSamples(glew)) glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const FBOSupportDecision decision = DecideFBOSupport(gl.setting, gl.GPUAcceleration, glew, maxSamples);
    gl.UseFrameBufferObjects = decision.useFrameBufferObjects;
    gl.multisampleMode = decision.multisampleMode;
    gl.maxSamples = decision.maxSamples;
    gl.fboSupportDetermined = true;
}

bool InitializeOpenGLDrawingSettings(OpenGLCapabilities &gl) {
    // The setting is resolved first because every rule below reads gl.setting; a failed registry
    // write is only reported, so the context still draws with the default.
    if (gl.setting == OPTIMIZE_NOT_CONFIGURED) {
        // The context draws with the default; the module's settings stay as read, and the
        // next start reads the default from the registry.
        OpenGLDrawingSettings stored;
        stored.setting = gl.setting = DefaultDrawingSettingForCurrentContext(gl.GPUAcceleration);
        if (!WriteOpenGLRegistryData(stored, false))
            REPORT_DEBUG(kTitleUnexpected,
                         "InitializeOpenGLDrawingSettings() - Could not write OpenGL settings to "
                         "registry.");
    }
    KeepOpenGLVersionWord(gl);
    // The vendor is read before the power-of-two rule, which depends on it.
    gl.vendor = DetermineOpenGLVendor();
    DetermineFBOSupport(gl);
    REPORT_GL_ERROR(kTitleUnexpectedLower, "Error in DetermineFBOSupport().\n");
    ReadMaximumSizes(gl);
    gl.MustUsePowerOfTwoSizedTextures =
        MustUsePowerOfTwoSizedTexturesFor(gl.setting, gl.GPUAcceleration, CurrentGlewState(), gl.vendor);
    const bool characterized = CharacterizeBestFormats(gl);
    // Logged last so the trace shows the chosen formats; the result is whether characterizing them
    // succeeded.
    LogOptions(gl);
    return characterized;
}

OpenGLTextureFormat WorkingTextureFormat(const OpenGLCapabilities &gl) {
    const uint32_t setting = gl.setting;
    const OpenGLTextureFormat &f8 = gl.textureFormat8;
    const OpenGLTextureFormat &f16 = gl.textureFormat16;
    // Only accelerated quality and speed settings render in the 16-bit format.
    if (gl.GPUAcceleration &&
        (setting == OPTIMIZE_FOR_QUALITY || setting == OPTIMIZE_FOR_SPEED)) {
        OpenGLTextureFormat working = f16;
        // When the 16-bit slot holds the same internal format as the 8-bit one, the 8-bit data
        // type is kept with it.
        if (f16.internalFormat == f8.internalFormat) working.dataType = f8.dataType;
        return working;
    }
    return f8;
}
