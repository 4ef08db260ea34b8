#include "runtime/log_observer.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex observerMutex;
LogObserverProc observerProc = nullptr;
void *observerContext = nullptr;
}  // namespace

void SetLogObserver(LogObserverProc observer, void *context) {
    std::lock_guard lock(observerMutex);
    observerProc = observer;
    observerContext = context;
}

void NotifyLogObserver(std::string_view line) {
    std::lock_guard lock(observerMutex);
    if (observerProc) observerProc(observerContext, line);
}
