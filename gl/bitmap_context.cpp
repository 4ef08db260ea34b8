// Bitmap contexts: an offscreen EGL context drawing into a framebuffer object the size of the
// bitmap; PresentOpenGLFrame reads each frame back into the bitmap. No X server is needed.
#include <GL/glew.h>

#include <new>

#include "gl/context_internal.h"
#include "gl/egl_offscreen.h"
#include "gl/gl_errors.h"
#include "gl/opengl_context.h"
#include "runtime/debug_report.h"

namespace {

// The texts of the two bitmap variants.
struct BitmapContextTexts {
    // One message per failing step. The display failure uses noDeviceContext, the config uses
    // noPixelFormat, and both the surface and framebuffer failures use noCompatibleDeviceContext.
    const char *noDeviceContext;
    const char *noCompatibleDeviceContext;
    const char *noPixelFormat;
    const char *noContext;
    const char *notCurrent;
};

// Used when the caller supplies the bitmap (CreateBitmapContext).
constexpr BitmapContextTexts kScreenBitmapTexts = {
    "CreateBitmapContext() - Failed to get Proxy Window device context.",
    "CreateBitmapContext() - Failed to create compatible device context.",
    "CreateBitmapContext():  Could not SetPixelFormat for OpenGL use.",
    "CreateBitmapContext() - Failed to create OpenGL context.",
    "CreateBitmapContext() - Failed to make OpenGL context current.",
};

// Used when the context makes and owns its bitmap (CreateBitmapContextWithBitmap).
constexpr BitmapContextTexts kOwnBitmapTexts = {
    "CreateBitmapContextWithBitmap() - Failed to get window device context.",
    "CreateBitmapContextWithBitmap() - Failed to create compatible device context.",
    "CreateBitmapContextWithBitmap():  Could not SetPixelFormat for OpenGL use.",
    "CreateBitmapContextWithBitmap() - Failed to create OpenGL context.",
    "CreateBitmapContextWithBitmap() - Failed to make OpenGL context current.",
};

// The framebuffer object that stands in for the bitmap selected into a memory device context.
bool CreateBitmapFramebuffer(int32_t width, int32_t height, GLDeviceContext *target) {
    // Needs GL 3.0 or ARB_framebuffer_object and must run with the context current and GLEW ready;
    // if neither is present it returns false before generating anything.
    const GlewContextState &gl = CurrentGlewState();
    if (!(gl.version30 || gl.arbFramebufferObject)) return false;
    glGenRenderbuffers(1, &target->colorRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, target->colorRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &target->framebuffer);
    // The framebuffer stays bound, so later drawing lands in it.
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              target->colorRenderbuffer);
    // The names are stored in target even when this fails, so the caller must still delete them
    // (undo with current set does that).
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    return complete && glGetError() == GL_NO_ERROR;
}

// Zeroes the names, so a second call or a later undo does nothing.
void DeleteBitmapFramebuffer(GLDeviceContext *target) {
    if (target->framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &target->framebuffer);
    }
    if (target->colorRenderbuffer) glDeleteRenderbuffers(1, &target->colorRenderbuffer);
    target->framebuffer = 0;
    target->colorRenderbuffer = 0;
}

// Everything after the bitmap exists: surface, context, GLEW, framebuffer, viewport.
OpenGLContext BuildBitmapContext(const BitmapContextTexts &texts, const NativeWindow &window,
                                 const ViewportRect &viewport, int32_t format,
                                 const PixelFormatDescriptor &descriptor, ContextBitmap *bitmap,
                                 bool ownsBitmap) {
    // Type is set only on success; every early return hands back result without it, and callers
    // detect failure by its type.
    OpenGLContext result;
    // The context holds the display until it is released.
    EGLDisplay display = gl_egl::AcquireOffscreenDisplay();
    if (display == EGL_NO_DISPLAY) {
        REPORT_DEBUG(kTitleUnexpected, "%s", texts.noDeviceContext);
        return result;
    }
    // A config is looked up only for an EGL-sourced descriptor with a positive format; otherwise
    // the noPixelFormat path is taken.
    EGLConfig config = descriptor.source == PIXELFORMAT_SOURCE_EGL && format > 0
                           ? gl_egl::FindOffscreenConfig(descriptor.configId)
                           : nullptr;
    if (!config) {
        REPORT_DEBUG(kTitleUnexpected, "%s", texts.noPixelFormat);
        gl_egl::ReleaseOffscreenDisplay();
        return result;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (!gl_egl::CreateOffscreenSurface(config, &surface)) {
        REPORT_DEBUG(kTitleUnexpected, "%s", texts.noCompatibleDeviceContext);
        gl_egl::ReleaseOffscreenDisplay();
        return result;
    }
    // Tears down in reverse order. current is true only after GLEW was set up, so the framebuffer
    // and GLEW context are deleted while the context is still current; the context and surface are
    // destroyed after release, and the device context is cleared.
    auto undo = [&](EGLContext context, bool current) {
        if (current) {
            DeleteBitmapFramebuffer(&result.deviceContext);
            DeleteGLEWContext(context);
        }
        gl_egl::ReleaseOffscreenCurrent();
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        gl_egl::ReleaseOffscreenDisplay();
        result.deviceContext = GLDeviceContext{};
    };
    EGLContext context = gl_egl::CreateOffscreenContext(config);
    if (context == EGL_NO_CONTEXT) {
        REPORT_DEBUG(kTitleUnexpected, "%s", texts.noContext);
        undo(EGL_NO_CONTEXT, false);
        return result;
    }
    if (!gl_egl::MakeOffscreenCurrent(surface, context)) {
        REPORT_DEBUG(kTitleUnexpected, "%s", texts.notCurrent);
        undo(context, false);
        return result;
    }
    // GLEW must be ready before the framebuffer calls that follow, which use its entry points.
    if (!CreateGLEWContext()) {
        undo(context, false);
        return result;
    }
    if (!CreateBitmapFramebuffer(bitmap->header.width, bitmap->header.height, &result.deviceContext)) {
        REPORT_DEBUG(kTitleUnexpected, "%s", texts.noCompatibleDeviceContext);
        undo(context, true);
        return result;
    }
    if (!SetGLSize(viewport)) {
        REPORT_DEBUG(kTitleUnexpected, "CreateScreenContext() - Failed to set OpenGL viewport.");
        undo(context, true);
        return result;
    }
    // The device context already holds the framebuffer names from CreateBitmapFramebuffer; display
    // and surface are added here.
    result.type = OPENGLCONTEXT_BITMAP;
    result.window = window;
    result.deviceContext.display = display;
    result.deviceContext.eglSurface = surface;
    result.renderingContext = context;
    result.bitmap = bitmap;
    result.ownsBitmap = ownsBitmap;
    result.bitmapHeader = bitmap->header;
    // The pointer is into the bitmap's storage, so the bitmap must outlive the context or be
    // replaced through ResizeBitmapContext.
    result.bitmapBits = bitmap->bits.data;
    result.width = bitmap->header.width;
    result.height = bitmap->header.height;
    result.bitmapRect = {0, 0, result.width, result.height};
    ReportOpenGLImplementation();
    return result;
}

}  // namespace

// The caller's bitmap is sized to the viewport and stays the caller's (ownsBitmap is false).
OpenGLContext CreateBitmapContext(const ViewportRect &viewport, int32_t format,
                                  const PixelFormatDescriptor &descriptor,
                                  ContextBitmap *screenBitmap) {
    if (!screenBitmap ||
        !CreateContextBitmap(viewport.Width(), viewport.Height(), screenBitmap)) {
        REPORT_DEBUG(kTitleUnexpected, "%s", kScreenBitmapTexts.noCompatibleDeviceContext);
        return OpenGLContext{};
    }
    return BuildBitmapContext(kScreenBitmapTexts, NativeWindow{}, viewport, format, descriptor,
                              screenBitmap, false);
}

// The bitmap comes from a nothrow new. If any step fails it is destroyed and deleted here; on
// success the context owns it.
OpenGLContext CreateBitmapContextWithBitmap(const NativeWindow &window, const ViewportRect &client,
                                            int32_t format, const PixelFormatDescriptor &descriptor) {
    auto *bitmap = new (std::nothrow) ContextBitmap;
    if (!bitmap || !CreateContextBitmap(client.Width(), client.Height(), bitmap)) {
        REPORT_DEBUG(kTitleUnexpected, "Failed to create new context bitmap");
        REPORT_DEBUG(kTitleUnexpected, "CreateBitmapContextWithBitmap() - Failed to create context bitmap.");
        if (bitmap) DestroyContextBitmap(bitmap);
        delete bitmap;
        return OpenGLContext{};
    }
    OpenGLContext context =
        BuildBitmapContext(kOwnBitmapTexts, window, client, format, descriptor, bitmap, true);
    if (context.type == OPENGLCONTEXT_INVALID) {
        DestroyContextBitmap(bitmap);
        delete bitmap;
    }
    return context;
}

// Frees only the framebuffer and renderbuffer; the EGL context and surface remain.
void ReleaseBitmapFramebuffer(OpenGLContext *context) { DeleteBitmapFramebuffer(&context->deviceContext); }

// Needs a bitmap context with a colour renderbuffer. Storage is reallocated only when the size
// changes, e.g. from 640 x 480 to 800 x 600; a same-size bitmap just has its pointers and header
// taken over.
bool ResizeBitmapContext(OpenGLContext *context, ContextBitmap *bitmap) {
    if (context->type != OPENGLCONTEXT_BITMAP || !bitmap || !context->deviceContext.colorRenderbuffer)
        return false;
    const int32_t width = bitmap->header.width, height = bitmap->header.height;
    if (width != context->width || height != context->height) {
        glBindRenderbuffer(GL_RENDERBUFFER, context->deviceContext.colorRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    context->bitmap = bitmap;
    context->bitmapHeader = bitmap->header;
    context->bitmapBits = bitmap->bits.data;
    context->width = width;
    context->height = height;
    context->bitmapRect = {0, 0, width, height};
    // Returns false if REPORT_GL_ERROR reports an error.
    return !REPORT_GL_ERROR(kTitleUnexpected, "Failed to create new screen bitmap");
}
