#include "runtime/log_observer.h"

#include <mutex>

namespace {

// The one observer of the log's lines and what it is called with.
struct LogObserver {
    std::mutex mutex;
    LogObserverProc proc = nullptr;
    void *context = nullptr;
};

LogObserver gObserver;

}  // namespace

void SetLogObserver(LogObserverProc observer, void *context) {
    std::lock_guard lock(gObserver.mutex);
    gObserver.proc = observer;
    gObserver.context = context;
}

void NotifyLogObserver(std::string_view line) {
    std::lock_guard lock(gObserver.mutex);
    if (gObserver.proc) gObserver.proc(gObserver.context, line);
}
