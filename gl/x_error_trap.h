// Catches X protocol errors raised by the GLX calls between construction and Failed(), instead
// of letting Xlib's default handler end the process.
#pragma once

#include <X11/Xlib.h>

namespace gl_glx {

class XErrorTrap {
public:
    explicit XErrorTrap(Display *display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;
    // Waits for the server's answer to every request so far; true when any raised an error.
    bool Failed();

private:
    Display *display_;
    int (*previous_)(Display *, XErrorEvent *);
};

}  // namespace gl_glx
