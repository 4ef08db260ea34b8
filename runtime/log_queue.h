// The queue of log entries waiting for the file, guarded by LogQueueSection, and the state of
// the log that goes with it (mode, file). Shared by the log's public calls and its thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "platform/sync.h"
#include "runtime/log_entry.h"

enum LogMode : uint32_t {
    LOGMODE_CLOSED = 0,
    LOGMODE_IMMEDIATE = 1,
    LOGMODE_THREADED = 2,
    LOGMODE_NO_FILE = 3,
};

struct LogQueueState {
    std::list<std::unique_ptr<LogEntry>> entries;
    bool open = false;
    uint32_t mode = LOGMODE_CLOSED;
    int fd = -1;                              // the open log file, or -1
    platform::Event *startEvent = nullptr;    // the logging thread's, in threaded mode
};

// Creates LogQueueSection on first use; false when it could not be created.
bool CreateLogQueueSection();

// Holds LogQueueSection while it lives and gives access to the queue's state. The section is
// created once and kept for the life of the module, so reporters on any thread can always take
// it, also while the log is being closed.
class LogQueueLock {
public:
    LogQueueLock();
    ~LogQueueLock();
    LogQueueLock(const LogQueueLock &) = delete;
    LogQueueLock &operator=(const LogQueueLock &) = delete;
    // False when the section does not exist yet (nothing was ever queued).
    bool held() const { return section_ != nullptr; }
    LogQueueState &state();

private:
    platform::CriticalSection *section_;
};

// Under the lock: writes every queued entry to the file in order and frees it.
void WriteQueuedEntriesLocked(LogQueueState &state);
