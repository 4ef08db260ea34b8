/*
 * Formats log lines and routes them through one shared, lock-guarded queue state to a UTF-16 file.
 * OpenLogQueue must run first: until it does, LogQueueLock holds nothing and every entry is
 * dropped. Entries queued before OpenDebugLog wait in the queue. Once a file is open, immediate
 * mode writes and syncs on each entry, threaded mode wakes the logging thread, and no-file mode
 * discards entries. CloseDebugLog appends the closing line, drains what is left, closes the file
 * and sets the mode back to closed.
 */
#include "runtime/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "runtime/debug_report.h"
#include "runtime/log_observer.h"
#include "runtime/log_rotation.h"
#include "runtime/logging_thread.h"
#include "runtime/user_folders.h"

#ifndef VEXOLITE_VERSION_PARTS
#define VEXOLITE_VERSION_PARTS 0, 0, 0, 0
#endif

namespace {

// The parts are used in order by the header line and ProductFileVersionText, so the macro must
// expand to no more than four unsigned values.
constexpr unsigned kFileVersion[4] = {VEXOLITE_VERSION_PARTS};
constexpr const char *kPlatformDescription = "64 bit";
constexpr const char *kBuildDescription = "Release (built " __DATE__ " " __TIME__ ")";
// Lines shorter than this are formatted on the stack in one pass, and longer ones take a second
// pass into a heap string.
constexpr size_t kStackLineCharacters = 2048;

// strftime returns 0 when the text would not fit in 128 bytes, so the result is then an empty
// string rather than a cut one.
std::string LocalTime(const char *format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string FormatLine(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
std::string FormatLine(const char *format, va_list args) {
    char stackBuffer[kStackLineCharacters];
    va_list measure;
    // vsnprintf consumes the va_list, so the measuring pass works on a copy and args stays usable
    // for the second pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, measure);
    va_end(measure);
    // A formatting error (negative) and an empty result both give an empty string, which
    // WriteLogLine turns into a bare line feed.
    if (length <= 0) return {};
    if (size_t(length) < sizeof stackBuffer) return std::string(stackBuffer, size_t(length));
    // Example: a 3000-character line does not fit the 2048-byte buffer, so the string is sized to
    // 3000 and the second vsnprintf gets 3001 bytes, the last one for the terminator the string
    // already keeps.
    std::string line(size_t(length), '\0');
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    return line;
}

}  // namespace

std::string ProductFileVersionText() {
    return std::to_string(kFileVersion[0]) + "." + std::to_string(kFileVersion[1]) + "." +
           std::to_string(kFileVersion[2]) + "." + std::to_string(kFileVersion[3]);
}

namespace {

// snprintf cuts anything past 511 bytes, and the three line feeds leave blank lines between the
// header and the first entry.
std::string HeaderLine(const char *productName, bool installationLog) {
    char header[512];
    std::snprintf(header, sizeof header,
                  installationLog ? "%s version %u.%u.%u.%u %s %s Installation Log opened %s.\n\n\n"
                                  : "%s version %u.%u.%u.%u %s %s Log opened %s.\n\n\n",
                  productName, kFileVersion[0], kFileVersion[1], kFileVersion[2], kFileVersion[3],
                  kPlatformDescription, kBuildDescription,
                  LocalTime("on %A, %b %d %Y at %H:%M:%S").c_str());
    return header;
}

std::unique_ptr<LogEntry> ClosingEntry() {
    // It has severity 2, like ordinary lines, and the leading line feed separates it from the last
    // entry.
    return MakeLogEntry(2, "\nLog closed " + LocalTime("on %A, %B %d, %Y at %H:%M:%S") + ".\n");
}

void CloseLogFileLocked(LogQueueState &state) {
    if (state.fd < 0) return;
    // The data is flushed to disk before closing, and the fd is reset to -1 so that a second call
    // does nothing.
    fdatasync(state.fd);
    close(state.fd);
    state.fd = -1;
}

// Creates the new _00 file after rotating the older ones; -1 when that failed (reported).
int CreateLogFile() {
    std::string fileName;
    if (!GetDebugLogFolder(&fileName)) {
        REPORT_DEBUG(kTitleUnexpected, "Can't allocate a debug log file for '%s'", kDebugLogName);
        return -1;
    }
    // O_TRUNC starts the file empty each time, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        // The errno from open is reported, and the negative fd is still returned to the caller.
        DebugReport report = MakeReport(DEBUGKIND_SYSTEM_ERROR, errno);
        ReportMessage(report, 0, kTitleUnexpected, "Can't open debug log file '%s'", fileName.c_str());
    }
    return fd;
}

}  // namespace

void WriteLogLine(uint32_t severity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = FormatLine(format, args);
    va_end(args);
    // A line that already ends in a line feed is left as it is, and an empty line becomes a single
    // line feed.
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    // The observer gets the UTF-8 line before the queue sees it.
    NotifyLogObserver(line);
    LogEntryEvent(MakeLogEntry(severity, line).release());
}

void LogEntryEvent(LogEntry *entry) {
    if (!entry) {
        REPORT_DEBUG(kTitleUnexpected, "LogEntryEvent() called with invalid argument.");
        return;
    }
    // The entry is owned from here on, so every early return below frees it.
    std::unique_ptr<LogEntry> owned(entry);
    LogQueueLock lock;
    if (!lock.held()) return;  // no queue was ever opened
    LogQueueState &state = lock.state();
    // After CloseDebugLog marks the queue closed, new entries are freed here, but the mode still
    // acts on what is already queued.
    if (state.open) state.entries.push_back(std::move(owned));
    switch (state.mode) {
        case LOGMODE_IMMEDIATE:
            // Immediate mode writes everything queued, this entry included, and then syncs so the
            // line is on disk when this returns.
            WriteQueuedEntriesLocked(state);
            if (state.fd >= 0) fdatasync(state.fd);
            break;
        case LOGMODE_THREADED:
            // The event is set only when this entry made the queue non-empty, and entries joining
            // a non-empty queue send no signal.
            if (state.entries.size() == 1 && state.startEvent) platform::SetEvent(state.startEvent);
            break;
        case LOGMODE_NO_FILE:
            state.entries.clear();
            break;
        default:
            break;  // no file yet: the entries wait for it
    }
}

bool OpenLogQueue(const char *productName, bool installationLog) {
    // A second call keeps the existing queue and its header.
    if (LogQueueIsOpen()) return true;
    if (!CreateLogQueueSection()) {
        REPORT_SYSTEM(errno, kTitleUnexpected, "Could not create 'LogQueueSection' critical section.");
        return false;
    }
    LogQueueLock lock;
    LogQueueState &state = lock.state();
    // Both go to the front, the header first and then the mark, so the file starts with the
    // byte-order mark followed by the header, ahead of anything already queued.
    state.entries.push_front(MakeLogEntry(2, HeaderLine(productName, installationLog)));
    state.entries.push_front(MakeByteOrderMarkEntry());
    state.open = true;
    return true;
}

bool OpenDebugLog(uint32_t mode) {
    {
        LogQueueLock lock;
        // An open file wins, whatever mode is asked for.
        if (lock.held() && lock.state().fd >= 0) return true;
    }
    if (mode == LOGMODE_NO_FILE) {
        LogQueueLock lock;
        // No file is opened. LogEntryEvent then discards queued and later entries, and false
        // reports that no file is open.
        if (lock.held()) lock.state().mode = mode;
        return false;
    }
    if (mode != LOGMODE_IMMEDIATE && mode != LOGMODE_THREADED) {
        REPORT_DEBUG(kTitleUnexpected, "Can't open debug log file with invalid logging mode'%u'", mode);
        return false;
    }
    if (!UserFoldersAvailable()) {
        if (mode == LOGMODE_IMMEDIATE)
            REPORT_DEBUG(kTitleUnexpected,
                         "File system not initialized - Immediate mode logging requires the file system.");
        else
            REPORT_DEBUG(kTitleUnexpected,
                         "File system not initialized - Threaded mode logging requires the file system.");
        return false;
    }
    const int fd = CreateLogFile();
    if (fd < 0) return false;
    {
        LogQueueLock lock;
        if (!lock.held()) {  // no queue: nothing would ever be written
            close(fd);
            return false;
        }
        // The fd and the mode are set in one hold of the lock, so LogEntryEvent never sees the
        // mode without its file.
        lock.state().fd = fd;
        lock.state().mode = mode;
    }
    // If the thread cannot start, the file is closed and the mode is set to closed, while the
    // queued entries stay for a later open.
    if (mode == LOGMODE_THREADED && !StartLoggingThread()) {
        REPORT_DEBUG(kTitleUnexpected, "Can't start thread required for threaded logging mode.");
        LogQueueLock lock;
        CloseLogFileLocked(lock.state());
        lock.state().mode = LOGMODE_CLOSED;
        return false;
    }
    return true;
}

void CloseDebugLog() {
    uint32_t mode;
    {
        LogQueueLock lock;
        if (!lock.held()) return;
        mode = lock.state().mode;
        // Only a queue that is both not open and in closed mode has nothing to close, which is
        // also what makes a second call return here.
        if (mode == LOGMODE_CLOSED && !lock.state().open) return;  // nothing open
    }
    if (mode == LOGMODE_THREADED) {
        // In threaded mode the closing entry goes to StopLoggingThread instead of the queue.
        StopLoggingThread(ClosingEntry());
    } else {
        if (mode != LOGMODE_IMMEDIATE && mode != LOGMODE_NO_FILE)
            REPORT_DEBUG(kTitleUnexpected, "Invalid logging mode %u detected while closing log file", mode);
        {
            LogQueueLock lock;
            // Closing the queue first makes the closing entry the last one queued, and
            // LogEntryEvent frees any later lines.
            lock.state().open = false;
            lock.state().entries.push_back(ClosingEntry());
        }
        // With the queue closed this line is not queued; it drains what is (mode 1 writes it).
        REPORT_TRACE("Debug:  Flush Queue\n\n");
    }
    LogQueueLock lock;
    LogQueueState &state = lock.state();
    WriteQueuedEntriesLocked(state);  // whatever a thread that ended early left behind
    CloseLogFileLocked(state);
    // Both the mode and the open flag are reset, so the early return above catches the next call.
    state.mode = LOGMODE_CLOSED;
    state.open = false;
}

uint32_t CurrentLogMode() {
    LogQueueLock lock;
    return lock.held() ? lock.state().mode : LOGMODE_CLOSED;
}

bool LogQueueIsOpen() {
    LogQueueLock lock;
    return lock.held() && lock.state().open;
}
