/*
 * FindWindowsByTitle walks the window tree from the root, three levels deep, under an X error
 * trap. It keeps the viewable windows whose title ends with the given text, reading the UTF-8
 * _NET_WM_NAME property first and the plain window name second. BringWindowToFront runs that
 * search, then opens a second connection to ask the window manager to activate the first hit, and
 * raises it directly as well. Each function opens and closes its own display connection, so only
 * window identifiers pass between them.
 */
#include "ui/window_finder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>

#include "gl/x_error_trap.h"

namespace {

std::string WindowTitle(Display *display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    std::string title;
    // The length is counted in 32-bit units, so at most 4096 bytes are read. Format 8 means items
    // is then the byte count.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success && data && format == 8) {
        title.assign(reinterpret_cast<char *>(data), items);
    }
    if (data) XFree(data);
    // Without a UTF-8 name, the title falls back to XFetchName.
    if (title.empty()) {
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name) title = name;
        if (name) XFree(name);
    }
    return title;
}

bool EndsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The root's children and, under a window manager's frames, their children.
void Collect(Display *display, Window parent, int depth, const std::string &title, std::vector<unsigned long> &found) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    // If the query fails, for example because the window is gone, nothing is collected under it.
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window that is not viewable is skipped together with its whole subtree.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        // A matching window is not searched further. Otherwise its children are searched while
        // depth lasts, and from the root with depth 2 that reaches three levels down.
        if (EndsWith(WindowTitle(display, children[i]), title))
            found.push_back(children[i]);
        else if (depth > 0)
            Collect(display, children[i], depth - 1, title, found);
    }
    if (children) XFree(children);
}

}  // namespace

std::vector<unsigned long> FindWindowsByTitle(const std::string &title) {
    std::vector<unsigned long> found;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return found;
    {
        gl_glx::XErrorTrap trap(display);  // a window may vanish while we look at it
        Collect(display, DefaultRootWindow(display), 2, title, found);
    }
    XCloseDisplay(display);
    return found;
}

bool BringWindowToFront(const std::string &title) {
    // The search's connection is already closed, but window identifiers are server-wide, so they
    // still name the same windows here.
    const std::vector<unsigned long> windows = FindWindowsByTitle(title);
    if (windows.empty()) return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    {
        gl_glx::XErrorTrap trap(display);
        const Window window = windows.front();
        // Ask the window manager to activate it, and raise it ourselves for a desktop without one.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // a request from a pager or tool
        event.xclient.data.l[1] = CurrentTime;
        // The request goes to the root with the substructure masks, where a window manager listens
        // for such client messages.
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XRaiseWindow(display, window);
        // XSync sends the queued requests and waits for the server while the trap is still active,
        // so errors from a vanished window are caught.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return true;
}
