/*
 * Reads and drives the X server named by DISPLAY for tests about window stacking. TopLevelStack
 * opens a short-lived connection on each call. OpenCoverWindow instead keeps its connection in
 * gCoverDisplay, so the full-screen cover stays mapped until CloseCoverWindow closes that
 * connection, which also destroys the cover window.
 */
#include "x_window_stack.h"

#include <X11/Xlib.h>

namespace testing_support {

namespace {
Display *gCoverDisplay = nullptr;
}

std::vector<unsigned long> TopLevelStack() {
    std::vector<unsigned long> stack;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return stack;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns the root's children from bottom to top; only those that are viewable are
    // kept, which preserves that order.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                stack.push_back(children[i]);
        }
        // The children array is allocated by Xlib and must be released with XFree.
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return stack;
}

unsigned long OpenCoverWindow() {
    gCoverDisplay = XOpenDisplay(nullptr);
    if (!gCoverDisplay) return 0;
    const int screen = DefaultScreen(gCoverDisplay);
    const Window window = XCreateSimpleWindow(gCoverDisplay, RootWindow(gCoverDisplay, screen), 0, 0,
                                              unsigned(DisplayWidth(gCoverDisplay, screen)),
                                              unsigned(DisplayHeight(gCoverDisplay, screen)), 0, 0, 0);
    XMapRaised(gCoverDisplay, window);
    // The sync makes the server process the map before the caller inspects the stack.
    XSync(gCoverDisplay, False);
    return window;
}

void CloseCoverWindow() {
    if (gCoverDisplay) XCloseDisplay(gCoverDisplay);
    gCoverDisplay = nullptr;
}

}  // namespace testing_support
