/*
 * Per-frame helpers for the current context: a pixel-aligned 2D projection, binding the
 * framebuffer a context draws into, and presenting a frame by swapping a window's buffers or
 * reading a bitmap context's framebuffer into its bits.
 */
#include <GL/glew.h>
#include <GL/glx.h>

#include "gl/gl_errors.h"
#include "gl/opengl_context.h"
#include "runtime/debug_report.h"

bool SetGLSize(const ViewportRect &rectangle) {
    const int32_t width = rectangle.Width();
    const int32_t height = rectangle.Height();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With width 640 and height 480, pixel (0, 0) lands on the top-left corner and (640, 480) on
    // the bottom-right.
    glOrtho(0, width, height, 0, -1, 1);  // y grows downwards, in window pixels
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return !REPORT_GL_ERROR(kTitleUnexpected,
                            "OpenGL Function Failed in SetGLSize(). Viewport Width = %d, Viewport "
                            "Height = %d.",
                            width, height);
}

void BindContextFramebuffer(const OpenGLContext &context) {
    // Without a GLEW slot for the current context the 3.0 flag reads false, and nothing is bound.
    if (context.type == OPENGLCONTEXT_BITMAP) glBindFramebuffer(GL_FRAMEBUFFER, context.deviceContext.framebuffer);
    else if (CurrentGlewState().version30) glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool PresentOpenGLFrame(const OpenGLContext &context) {
    if (context.type == OPENGLCONTEXT_SCREEN) {
        glXSwapBuffers(static_cast<Display *>(context.deviceContext.display),
                       context.deviceContext.drawable);
        return true;
    }
    if (context.type != OPENGLCONTEXT_BITMAP || !context.bitmapBits) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context.deviceContext.framebuffer);
    // Alignment 4 with row length 0 packs rows at width times 4 bytes, e.g. 400 bytes for width
    // 100, so bitmapBits must hold width x height x 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Rows come bottom-up, as the bitmap keeps them.
    glReadPixels(0, 0, context.width, context.height, GL_BGRA, GL_UNSIGNED_BYTE, context.bitmapBits);
    return !REPORT_GL_ERROR(kTitleUnexpected, "PresentOpenGLFrame() - Failed to read the frame back.");
}
