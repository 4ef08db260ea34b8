/*
 * Shares one X display connection among all hidden windows, counted under a mutex: the first
 * CreateHiddenWindow opens it and the last DestroyHiddenWindow closes it. Each hidden window is a
 * 16 x 16 override-redirect window that is never mapped. When no display opens, the window stays
 * empty but is still counted, so the caller can go on with a bitmap context.
 * CreateHiddenOpenGLContext builds the window, a pixel format and a context in that order and
 * destroys the window on any failure; DestroyHiddenOpenGLContext releases the context and then the
 * window.
 */
#include "gl/hidden_context.h"

#include <X11/Xlib.h>

#include <mutex>

#include "runtime/debug_report.h"

namespace {

// The display connection stands in for the registered window class: opened with the first
// hidden window and closed when the last one is destroyed.
struct HiddenWindows {
    std::mutex mutex;
    Display *display = nullptr;
    // Counts successful CreateHiddenWindow calls, including those that got no display.
    int count = 0;
};
HiddenWindows gHidden;

constexpr int kHiddenWindowSize = 16;

}  // namespace

bool CreateHiddenWindow(NativeWindow *window) {
    std::lock_guard lock(gHidden.mutex);
    *window = NativeWindow{};
    // A failed open is tried again only after the count has fallen back to zero.
    if (gHidden.count == 0) gHidden.display = XOpenDisplay(nullptr);
    if (gHidden.display) {
        const int screen = DefaultScreen(gHidden.display);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(gHidden.display, screen);
        attributes.override_redirect = True;  // a popup: no frame, never managed
        const Window created = XCreateWindow(
            gHidden.display, RootWindow(gHidden.display, screen), 0, 0, kHiddenWindowSize,
            kHiddenWindowSize, 0, CopyFromParent, InputOutput, CopyFromParent,
            CWBackPixel | CWOverrideRedirect, &attributes);
        if (!created) {
            REPORT_DEBUG(kTitleUnexpected, "CreateHiddenWindow() - Failed to create hidden window.");
            // The display is closed only if this call opened it; other windows keep using it.
            if (gHidden.count == 0) {
                XCloseDisplay(gHidden.display);
                gHidden.display = nullptr;
            }
            return false;
        }
        XSync(gHidden.display, False);  // never mapped
        window->display = gHidden.display;
        window->window = created;
    }
    ++gHidden.count;
    return true;
}

void DestroyHiddenWindow(NativeWindow *window) {
    std::lock_guard lock(gHidden.mutex);
    if (window->display && window->window)
        XDestroyWindow(static_cast<Display *>(window->display), window->window);
    *window = NativeWindow{};
    // A destroy with the count already at zero leaves the count there.
    if (gHidden.count > 0 && --gHidden.count == 0 && gHidden.display) {
        XCloseDisplay(gHidden.display);
        gHidden.display = nullptr;
    }
}

bool CreateHiddenOpenGLContext(OpenGLContext *context, PixelFormatDescriptor *descriptor,
                               bool *gpuAcceleration) {
    REPORT_TRACE("CreateHiddenWindow()\n\n");
    NativeWindow window;
    if (!CreateHiddenWindow(&window)) {
        REPORT_DEBUG(kTitleUnexpected,
                     "CreateHiddenOpenGLContext() - Failed to create a hidden window for context.");
        return false;
    }
    REPORT_TRACE("SelectPixelFormat()\n\n");
    // The caller's gpuAcceleration goes in negated as the second argument, and SelectPixelFormat
    // writes the outcome back through the same pointer, which then picks the kind of context
    // below.
    const int32_t format = SelectPixelFormat(window, !*gpuAcceleration, descriptor, gpuAcceleration);
    if (format == 0) {
        REPORT_DEBUG(kTitleUnexpected,
                     "CreateHiddenOpenGLContext() - Could not select an acceptable pixel format.");
        DestroyHiddenWindow(&window);
        return false;
    }
    // The client area matches the hidden window's 16 x 16 size.
    const ViewportRect client = {0, 0, kHiddenWindowSize, kHiddenWindowSize};
    if (*gpuAcceleration) {
        REPORT_TRACE("CreateScreenContext()\n\n");
        *context = CreateScreenContext(window, client, format, *descriptor);
    } else {
        REPORT_TRACE("CreateBitmapContextWithBitmap()\n\n");
        *context = CreateBitmapContextWithBitmap(window, client, format, *descriptor);
    }
    if (context->type == OPENGLCONTEXT_INVALID) {
        REPORT_DEBUG(kTitleUnexpected, "CreateHiddenOpenGLContext() - Could not create an OpenGL context.");
        DestroyHiddenWindow(&window);
        return false;
    }
    // Stored only on success, so DestroyHiddenOpenGLContext can find the window to destroy.
    context->window = window;
    return true;
}

void DestroyHiddenOpenGLContext(OpenGLContext *context) {
    if (!context || context->type == OPENGLCONTEXT_INVALID) {
        REPORT_DEBUG(kTitleUnexpected,
                     "DestroyHiddenOpenGLContext() - An invalid OpenGL context was specified.");
        return;
    }
    NativeWindow window = context->window;
    ReleaseOpenGLContext(context);
    DestroyHiddenWindow(&window);
}
