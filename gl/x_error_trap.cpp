#include "gl/x_error_trap.h"

#include <atomic>
#include <mutex>

namespace gl_glx {
namespace {

// Xlib keeps one error handler per process; traps are taken one at a time.
std::mutex gTrapMutex;
std::atomic<int> gErrorCount{0};

int CountError(Display *, XErrorEvent *) {
    gErrorCount.fetch_add(1);
    return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display *display) : display_(display) {
    gTrapMutex.lock();
    XSync(display_, False);
    gErrorCount = 0;
    previous_ = XSetErrorHandler(CountError);
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    gTrapMutex.unlock();
}

bool XErrorTrap::Failed() {
    XSync(display_, False);
    return gErrorCount.load() != 0;
}

}  // namespace gl_glx
