// The screen context: a GLX context on the window's own drawable, double-buffered.
#include <GL/glew.h>

#include "gl/glx_window.h"
#include "gl/opengl_context.h"
#include "gl/x_error_trap.h"
#include "runtime/debug_report.h"

namespace {

// Creates a direct-rendering RGBA GLX context with no share list while the X error trap is active;
// a context that is returned despite an X error is destroyed, and null is returned.
GLXContext CreateWindowContext(Display *display, GLXFBConfig config) {
    gl_glx::XErrorTrap trap(display);
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    if (trap.Failed() && context) {
        glXDestroyContext(display, context);
        context = nullptr;
    }
    return context;
}

// Success needs both the True return and no X error caught by the trap.
bool MakeWindowContextCurrent(Display *display, unsigned long window, GLXContext context) {
    gl_glx::XErrorTrap trap(display);
    const bool made = glXMakeCurrent(display, window, context) == True;
    return !trap.Failed() && made;
}

// current tells whether the GLEW state was created and the context bound; only then are both
// undone before the context is destroyed.
void UndoScreenContext(Display *display, GLXContext context, bool current) {
    if (current) {
        DeleteGLEWContext(context);
        glXMakeCurrent(display, None, nullptr);
    }
    if (context) glXDestroyContext(display, context);
}

}  // namespace

OpenGLContext CreateScreenContext(const NativeWindow &window, const ViewportRect &viewport,
                                  int32_t format, const PixelFormatDescriptor &descriptor) {
    OpenGLContext result;
    auto *display = static_cast<Display *>(window.display);
    if (!display || !window.window) {
        REPORT_DEBUG(kTitleUnexpected, "CreateScreenContext() - Failed to get Proxy Window device context.");
        return result;
    }
    // Only a GLX format with a positive index can back a window; EGL formats, meant for offscreen
    // bitmap contexts, get no config and are refused.
    GLXFBConfig config = descriptor.source == PIXELFORMAT_SOURCE_GLX && format > 0
                             ? gl_glx::FindWindowConfig(window, descriptor.configId)
                             : nullptr;
    if (!config) {
        REPORT_DEBUG(kTitleUnexpected, "CreateScreenContext():  Could not SetPixelFormat for OpenGL use.");
        return result;
    }
    GLXContext context = CreateWindowContext(display, config);
    if (!context) {
        REPORT_DEBUG(kTitleUnexpected, "CreateScreenContext() - Failed to create OpenGL context.");
        return result;
    }
    if (!MakeWindowContextCurrent(display, window.window, context)) {
        REPORT_DEBUG(kTitleUnexpected, "CreateScreenContext() - Failed to make OpenGL context current.");
        UndoScreenContext(display, context, false);
        return result;
    }
    // CreateGLEWContext runs on the now-current context. On failure the context is unbound here
    // and UndoScreenContext gets current false, since there is no GLEW state to delete.
    if (!CreateGLEWContext()) {
        glXMakeCurrent(display, None, nullptr);
        UndoScreenContext(display, context, false);
        return result;
    }
    // SetGLSize acts on the current context, so it must come after making the context current and
    // creating its GLEW state.
    if (!SetGLSize(viewport)) {
        REPORT_DEBUG(kTitleUnexpected, "CreateScreenContext() - Failed to set OpenGL viewport.");
        UndoScreenContext(display, context, true);
        return result;
    }
    result.type = OPENGLCONTEXT_SCREEN;
    result.window = window;
    result.deviceContext.display = display;
    result.deviceContext.drawable = window.window;
    result.renderingContext = context;
    result.width = viewport.Width();
    result.height = viewport.Height();
    // A screen context has no bitmap; bitmapRect only covers the viewport from the origin.
    // Example: a viewport from left 10 to right 110 and top 0 to bottom 50 gives width 100, height
    // 50 and a rect of {0, 0, 100, 50}.
    result.bitmapRect = {0, 0, result.width, result.height};
    ReportOpenGLImplementation();
    return result;
}
