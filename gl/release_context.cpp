/*
 * Tears a context down according to its type and resets it to the default, invalid value. Each
 * path deletes the GLEW state tied to the rendering context, and unbinds the context first when it
 * is current on this thread, before destroying the GLX or EGL objects. A bitmap context also drops
 * its framebuffer when current, frees a bitmap it owns and releases the shared offscreen display.
 */
#include <GL/glew.h>
#include <GL/glx.h>

#include "gl/context_internal.h"
#include "gl/egl_offscreen.h"
#include "gl/opengl_context.h"
#include "runtime/debug_report.h"

namespace {

// Keeps the low 32 bits of a handle, only for the %X in log messages.
uint32_t HandleBits(const void *handle) { return uint32_t(reinterpret_cast<uintptr_t>(handle)); }

void ReleaseScreenContext(OpenGLContext *context) {
    auto *display = static_cast<Display *>(context->deviceContext.display);
    auto rendering = static_cast<GLXContext>(context->renderingContext);
    if (!display) {
        REPORT_DEBUG(kTitleUnexpected,
                     "ReleaseOpenGLContext() - Failed to obtain OpenGL device context from current "
                     "context.");
        return;
    }
    // Only a context current on this thread is unbound; one that is not current just loses its
    // GLEW state before being destroyed.
    if (glXGetCurrentContext() == rendering) {
        DeleteGLEWContext(rendering);
        if (!glXMakeCurrent(display, None, nullptr))
            REPORT_DEBUG(kTitleUnexpected,
                         "ReleaseOpenGLContext() - Failed to release OpenGL rendering context 0x%X.",
                         HandleBits(rendering));
    } else {
        DeleteGLEWContext(rendering);
    }
    glXDestroyContext(display, rendering);
    // The window's display connection belongs to the window's owner: nothing to release here.
}

void ReleaseBitmapContext(OpenGLContext *context) {
    EGLDisplay display = context->deviceContext.display;
    EGLContext rendering = context->renderingContext;
    if (!display) {
        REPORT_DEBUG(kTitleUnexpected,
                     "ReleaseOpenGLContext() - Failed to obtain OpenGL device context from current "
                     "context.");
        return;
    }
    // The framebuffer object can only be deleted through GL while its context is current, so it is
    // released before the context is made not current.
    if (gl_egl::IsOffscreenContextCurrent(rendering)) {
        ReleaseBitmapFramebuffer(context);
        DeleteGLEWContext(rendering);
        gl_egl::ReleaseOffscreenCurrent();
    } else {
        DeleteGLEWContext(rendering);
    }
    if (!eglDestroyContext(display, rendering))
        REPORT_DEBUG(kTitleUnexpected, "ReleaseOpenGLContext() - Failed to delete OpenGL context 0x%X.",
                     HandleBits(rendering));
    // A context without a surface skips this step.
    if (context->deviceContext.eglSurface &&
        !eglDestroySurface(display, context->deviceContext.eglSurface))
        REPORT_DEBUG(kTitleUnexpected,
                     "ReleaseOpenGLContext() - Failed to delete bitmap device context 0x%X.",
                     HandleBits(context->deviceContext.eglSurface));
    // A bitmap passed in by the caller (the screenBitmap of CreateBitmapContext) is not owned and
    // stays alive.
    if (context->ownsBitmap && context->bitmap) {
        DestroyContextBitmap(context->bitmap);
        delete context->bitmap;
    }
    // Comes last, because the context and surface above are destroyed through this display.
    gl_egl::ReleaseOffscreenDisplay();
}

}  // namespace

void ReleaseOpenGLContext(OpenGLContext *context) {
    // Null, invalid or already released contexts are rejected; a successful release resets the
    // context, so a second call ends here.
    if (!context || context->type == OPENGLCONTEXT_INVALID || !context->renderingContext) {
        REPORT_DEBUG(kTitleUnexpected, "ReleaseOpenGLContext() - Invalid OpenGLContext specified.");
        return;
    }
    switch (context->type) {
        case OPENGLCONTEXT_SCREEN: ReleaseScreenContext(context); break;
        case OPENGLCONTEXT_BITMAP: ReleaseBitmapContext(context); break;
        default:
            REPORT_DEBUG(kTitleUnexpected,
                         "ReleaseOpenGLContext() - Unrecognized OpenGLContext type specified, Type = "
                         "%d.",
                         context->type);
            // Unknown types return without resetting the context.
            return;
    }
    *context = OpenGLContext{};
}
