#include "gl/x_error_trap.h"

#include <atomic>
#include <mutex>

namespace gl_glx {
namespace {

// Xlib keeps one error handler per process; traps are taken one at a time.
struct ErrorTrap {
    std::mutex mutex;
    std::atomic<int> errors{0};
};
ErrorTrap gTrap;

int CountError(Display *, XErrorEvent *) {
    gTrap.errors.fetch_add(1);
    return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display *display) : display_(display) {
    gTrap.mutex.lock();
    XSync(display_, False);
    gTrap.errors = 0;
    previous_ = XSetErrorHandler(CountError);
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    gTrap.mutex.unlock();
}

bool XErrorTrap::Failed() {
    XSync(display_, False);
    return gTrap.errors.load() != 0;
}

}  // namespace gl_glx
