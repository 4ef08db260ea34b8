#include "runtime/log_queue.h"

#include <atomic>

namespace {

constexpr uint32_t kLogQueueSpinCount = 1024;

// The queue and the section that guards it.
struct LogQueue {
    std::atomic<platform::CriticalSection *> LogQueueSection{nullptr};
    LogQueueState state;
};

// Never destroyed: a logging thread still running when the process exits (the host ended
// without a last call) must not find the queue torn down by static destructors.
LogQueue &TheLogQueue() {
    static LogQueue *queue = new LogQueue;
    return *queue;
}

}  // namespace

bool CreateLogQueueSection() {
    std::atomic<platform::CriticalSection *> &LogQueueSection = TheLogQueue().LogQueueSection;
    if (LogQueueSection.load(std::memory_order_acquire)) return true;
    platform::CriticalSection *section = platform::InitializeCriticalSection(kLogQueueSpinCount);
    if (!section) return false;
    platform::CriticalSection *expected = nullptr;
    if (!LogQueueSection.compare_exchange_strong(expected, section, std::memory_order_acq_rel))
        platform::DeleteCriticalSection(section);  // another thread made it first
    return true;
}

LogQueueLock::LogQueueLock()
    : section_(TheLogQueue().LogQueueSection.load(std::memory_order_acquire)) {
    if (section_) platform::EnterCriticalSection(section_);
}

LogQueueLock::~LogQueueLock() {
    if (section_) platform::LeaveCriticalSection(section_);
}

LogQueueState &LogQueueLock::state() { return TheLogQueue().state; }

void WriteQueuedEntriesLocked(LogQueueState &state) {
    for (const std::unique_ptr<LogEntry> &entry : state.entries)
        if (state.fd >= 0) WriteLogEntry(state.fd, *entry);
    state.entries.clear();
}
