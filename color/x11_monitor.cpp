// Xlib side of the display profiles. Calls are serialised by the display profile code; X
// errors (a window id that no longer exists) are caught by a handler installed around each
// request instead of ending the process as Xlib's default handler would.
#include "color/x11_monitor.h"

#include <cstdio>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// The module's own connection to the X server, and whether its last checked request failed
// (set by the error handler, which gets no context).
struct MonitorConnection {
    Display *display = nullptr;
    bool requestFailed = false;
};

MonitorConnection gConnection;

int NoteXError(Display *, XErrorEvent *) {
    gConnection.requestFailed = true;
    return 0;
}

// Runs one batch of requests with X errors caught; true when none failed.
template <typename Requests>
bool WithXErrorsCaught(Requests requests) {
    gConnection.requestFailed = false;
    int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(NoteXError);
    requests();
    XSync(gConnection.display, False);
    XSetErrorHandler(previous);
    return !gConnection.requestFailed;
}

void ProfileAtomName(MonitorHandle monitor, char *name, size_t size) {
    const unsigned long index = monitor - 1;
    if (index == 0)
        std::snprintf(name, size, "_ICC_PROFILE");
    else
        std::snprintf(name, size, "_ICC_PROFILE_%lu", index);
}

}  // namespace

bool ConnectToDisplay() {
    if (gConnection.display == nullptr) gConnection.display = XOpenDisplay(nullptr);
    return gConnection.display != nullptr;
}

void DisconnectFromDisplay() {
    if (gConnection.display != nullptr) XCloseDisplay(gConnection.display);
    gConnection.display = nullptr;
}

MonitorHandle MonitorOfWindow(uintptr_t window) {
    Display *display = gConnection.display;
    if (display == nullptr) return 0;
    if (window == 0) return 1;
    XWindowAttributes attributes{};
    Status status = 0;
    int x = 0, y = 0;
    Window child = 0;
    Bool translated = False;
    if (!WithXErrorsCaught([&] {
            status = XGetWindowAttributes(display, Window(window), &attributes);
            if (status != 0 && attributes.root != 0)
                translated = XTranslateCoordinates(display, Window(window), attributes.root,
                                                   attributes.width / 2, attributes.height / 2, &x, &y, &child);
        }) ||
        status == 0 || attributes.screen == nullptr)
        return 0;
    // The monitor (XRandR) that holds the window's centre; the profiles of colour managers are
    // numbered in the order the server lists its monitors.
    int event = 0, error = 0, count = 0;
    XRRMonitorInfo *monitors = nullptr;
    if (translated && XRRQueryExtension(display, &event, &error))
        WithXErrorsCaught([&] { monitors = XRRGetMonitors(display, attributes.root, True, &count); });
    MonitorHandle found = 0;
    for (int i = 0; monitors && i < count && !found; ++i) {
        const XRRMonitorInfo &m = monitors[i];
        if (x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height) found = MonitorHandle(i) + 1;
    }
    if (monitors) XRRFreeMonitors(monitors);
    return found ? found : MonitorHandle(XScreenNumberOfScreen(attributes.screen)) + 1;
}

MonitorProfileResult ReadMonitorProfile(MonitorHandle monitor, TrackedBuffer *bytes) {
    Display *display = gConnection.display;
    if (display == nullptr || monitor == 0) return MONITORPROFILE_NO_MONITOR;
    char name[48];
    ProfileAtomName(monitor, name, sizeof name);
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None) return MONITORPROFILE_NONE;  // nobody ever published it
    const Window root = DefaultRootWindow(display);

    // First the property's length, then its bytes.
    Atom type = None;
    int format = 0;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char *data = nullptr;
    int status = Success;
    bool ok = WithXErrorsCaught([&] {
        status = XGetWindowProperty(display, root, atom, 0, 0, False, AnyPropertyType, &type,
                                    &format, &items, &bytesAfter, &data);
    });
    if (data != nullptr) XFree(data);
    data = nullptr;
    if (!ok || status != Success) return MONITORPROFILE_QUERY_FAILED;
    if (type == None || bytesAfter == 0) return MONITORPROFILE_NONE;

    const unsigned long length = bytesAfter;
    if (ReallocateBuffer(length, bytes) != 0) return MONITORPROFILE_NO_MEMORY;
    ok = WithXErrorsCaught([&] {
        status = XGetWindowProperty(display, root, atom, 0, long((length + 3) / 4), False,
                                    AnyPropertyType, &type, &format, &items, &bytesAfter, &data);
    });
    const bool complete = ok && status == Success && data != nullptr && format == 8 && items == length;
    if (complete) std::memcpy(bytes->data, data, length);
    if (data != nullptr) XFree(data);
    return complete ? MONITORPROFILE_FOUND : MONITORPROFILE_READ_FAILED;
}
