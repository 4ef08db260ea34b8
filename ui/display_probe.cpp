/*
 * Opens Xlib connections to the server that DISPLAY names. XServerReachable connects and closes at
 * once as a probe, OpenRenderDisplay keeps its connection until CloseRenderDisplay, and closing or
 * syncing a null connection does nothing.
 */
#include "ui/display_probe.h"

#include <X11/Xlib.h>
#include <cstdlib>

bool XServerReachable() {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    Display *connection = XOpenDisplay(nullptr);
    if (!connection) return false;
    XCloseDisplay(connection);
    return true;
}

void *OpenRenderDisplay() { return XOpenDisplay(nullptr); }

void CloseRenderDisplay(void *display) {
    if (display) XCloseDisplay(static_cast<Display *>(display));
}

void SyncDisplay(void *display) {
    if (display) XSync(static_cast<Display *>(display), False);
}
