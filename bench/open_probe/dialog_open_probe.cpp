// vexolite-open-probe: how long a dialog takes to open, seen from outside as a user sees it.
// Starts a command (normally `vexolite edit IN -o OUT`) on the X server of DISPLAY, and
// reports the milliseconds until a top-level window with the given title is mapped and until
// its preview area first shows stars (pixels near white in all three channels), then ends the
// command. Only the X server is asked; nothing in the program under test is changed.
//   vexolite-open-probe TITLE -- COMMAND [ARGS...]
// Prints "mapped_ms first_frame_ms" (first_frame_ms -1 when no frame came in 30 s).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool HasTitle(Display *display, Window window, const char *title) {
    char *name = nullptr;
    const bool same = XFetchName(display, window, &name) && name && std::strcmp(name, title) == 0;
    if (name) XFree(name);
    return same;
}

// Stars in the preview: the left part of the dialog without the tool column and the bottom
// row of controls, where nothing else is near white.
bool PreviewShowsStars(Display *display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    const int x = attributes.width * 8 / 100, y = attributes.height * 5 / 100;
    const int w = attributes.width * 55 / 100, h = attributes.height * 85 / 100;
    XImage *image = XGetImage(display, window, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return false;
    int bright = 0;
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            const unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            if (r >= 235 && g >= 235 && b >= 235) ++bright;
        }
    XDestroyImage(image);
    return bright >= 12;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: %s TITLE -- COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    const char *title = argv[1];
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X server on DISPLAY\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    Window dialog = 0;
    double mapped = -1, frame = -1;
    while (frame < 0 && MillisecondsSince(start) < 30000) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (!dialog && event.type == MapNotify && HasTitle(display, event.xmap.window, title)) {
                dialog = event.xmap.window;
                mapped = MillisecondsSince(start);
            }
        }
        if (dialog && PreviewShowsStars(display, dialog)) {
            frame = MillisecondsSince(start);
            break;
        }
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, dialog ? 10 : 5);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    std::printf("%.1f %.1f\n", mapped, frame);
    return mapped >= 0 && frame >= 0 ? 0 : 1;
}
