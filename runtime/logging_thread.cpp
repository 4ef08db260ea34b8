/*
 * Runs the threaded-mode log writer on one worker thread, held in gLoggingThread, which waits on a
 * termination event and a start event. On each wake it drains the shared log queue into the file
 * and syncs it. StartLoggingThread copies the file descriptor from the queue state under
 * LogQueueLock, creates both events, and then publishes the start event in the state so that
 * reporters can signal it. StopLoggingThread queues the closing entry and clears open and
 * startEvent under the lock before it signals termination, so the thread's last drain includes
 * everything. ReleaseLoggingThread closes the events and resets the block on both the success and
 * the failure paths.
 */
#include "runtime/logging_thread.h"

#include <unistd.h>

#include <list>

#include "runtime/debug_report.h"
#include "runtime/log_queue.h"
#include "runtime/worker_threads.h"

namespace {

using platform::AsWaitable;

// Exit code of a thread that had to be given up on.
constexpr uint32_t kTerminatedExitCode = 0xC000013A;
// This is the length of each wait step in WaitForLoggingThreadToEnd; each 10-second time-out is
// reported and the wait repeats.
constexpr uint32_t kStopWaitMilliseconds = 10'000;

struct LoggingThreadArguments {
    platform::Event *terminationEvent = nullptr;  // manual reset: end once the queue is empty
    platform::Event *startEvent = nullptr;        // auto reset: entries are waiting
    int fd = -1;
};

// One logging thread exists at a time. Its TaskArguments points to the LoggingThreadArguments that
// StartLoggingThread allocates, with FreeLoggingThreadArguments registered to free them.
ThreadBlock gLoggingThread;

void FreeLoggingThreadArguments(void *arguments) {
    delete static_cast<LoggingThreadArguments *>(arguments);
}

// Takes everything queued at once, so reporters find the queue empty again and signal the
// next entry; then writes outside the lock.
void WriteWaitingEntries(int fd) {
    for (;;) {
        std::list<std::unique_ptr<LogEntry>> taken;
        {
            LogQueueLock lock;
            // The swap moves the whole list out and leaves the queue empty, so the lock is held
            // only for the swap. The loop repeats until a swap brings nothing, so entries queued
            // during the writing are also taken before returning.
            taken.swap(lock.state().entries);
        }
        if (taken.empty()) return;
        for (const std::unique_ptr<LogEntry> &entry : taken) WriteLogEntry(fd, *entry);
    }
}

uint32_t LoggingThreadTask(void *argument) {
    auto *arguments = static_cast<LoggingThreadArguments *>(argument);
    const platform::WaitableHandle events[] = {AsWaitable(arguments->terminationEvent),
                                              AsWaitable(arguments->startEvent)};
    bool terminating = false;
    for (;;) {
        // Waits for either event, not both. Because the wait is alertable, a WAIT_IO_COMPLETION
        // wake is treated like a start signal and also drains the queue.
        const uint32_t wait = platform::WaitForMultipleObjects(2, events, false, platform::kInfinite, true);
        if (wait == platform::WAIT_OBJECT_0) {
            // The termination event is manual reset, so it is reset by hand and terminating
            // records that this is the last round.
            platform::ResetEvent(arguments->terminationEvent);
            terminating = true;
        } else if (wait != platform::WAIT_OBJECT_0 + 1 && wait != platform::WAIT_IO_COMPLETION) {
            // Any other wait result ends the thread with exit code 1, and the queue is not
            // drained.
            return 1;
        }
        WriteWaitingEntries(arguments->fd);
        // Flushes the written data after every drain, so entries reach the disk before the next
        // wait.
        fdatasync(arguments->fd);
        // The queue is closed before termination is signalled, so nothing arrives after this.
        if (terminating) return 0;
    }
}

void ReleaseLoggingThread() {
    // Handles a block left half built by a failed start: a null argument pointer or a null event
    // is skipped. Resetting the block afterwards means the next StartLoggingThread begins from an
    // empty block.
    auto *arguments = static_cast<LoggingThreadArguments *>(gLoggingThread.TaskArguments);
    if (arguments) {
        if (arguments->terminationEvent) platform::CloseHandle(AsWaitable(arguments->terminationEvent));
        if (arguments->startEvent) platform::CloseHandle(AsWaitable(arguments->startEvent));
        arguments->terminationEvent = arguments->startEvent = nullptr;
    }
    DestroyThread(&gLoggingThread);
    gLoggingThread = ThreadBlock{};
}

// Waits for the thread in steps; a thread cannot be ended from outside here, so every time-out
// is reported and the wait goes on.
void WaitForLoggingThreadToEnd() {
    for (;;) {
        const uint32_t wait =
            platform::WaitForSingleObject(AsWaitable(gLoggingThread.threadHandle), kStopWaitMilliseconds);
        if (wait == platform::WAIT_OBJECT_0) {
            uint32_t exitCode = 0;
            // Even after the thread has ended, an exit code equal to kTerminatedExitCode is still
            // reported as a time-out.
            if (platform::GetExitCodeThread(gLoggingThread.threadHandle, &exitCode) &&
                exitCode == kTerminatedExitCode)
                REPORT_DEBUG(kTitleUnexpected, "Timeout occurred while waiting for Logging thread to terminate");
            return;
        }
        if (wait == platform::WAIT_ABANDONED_0) {
            REPORT_DEBUG(kTitleUnexpected,
                         "Unexpected wait event WAIT_ABANDONED returned while waiting for logging thread termination.");
            return;
        }
        if (wait != platform::WAIT_TIMEOUT) {
            REPORT_DEBUG(kTitleUnexpected, "Error while waiting for logging thread termination.");
            return;
        }
        REPORT_DEBUG(kTitleUnexpected, "Timeout occurred while waiting for Logging thread to terminate");
    }
}

}  // namespace

bool StartLoggingThread() {
    auto *arguments = new LoggingThreadArguments;
    {
        LogQueueLock lock;
        arguments->fd = lock.state().fd;
    }
    arguments->terminationEvent = platform::CreateEvent(true, false);
    arguments->startEvent = platform::CreateEvent(false, false);
    gLoggingThread = ThreadBlock{};
    gLoggingThread.task = LoggingThreadTask;
    gLoggingThread.TaskArguments = arguments;
    gLoggingThread.freeTaskArguments = FreeLoggingThreadArguments;
    // When either event is missing, the thread is not spawned, and ReleaseLoggingThread undoes
    // whatever was created.
    if (!arguments->terminationEvent || !arguments->startEvent ||
        !SpawnMultipleThreads(&gLoggingThread, 1)) {
        ReleaseLoggingThread();
        return false;
    }
    {
        LogQueueLock lock;
        // The event is published only after the thread is running, so reporters never signal an
        // event that no thread waits on.
        lock.state().startEvent = arguments->startEvent;
    }
    platform::SetEvent(arguments->startEvent);  // for the header and what came before the file
    return true;
}

void StopLoggingThread(std::unique_ptr<LogEntry> closingEntry) {
    {
        LogQueueLock lock;
        lock.state().entries.push_back(std::move(closingEntry));
        // Clearing startEvent under the lock stops reporters from signalling the event that
        // ReleaseLoggingThread is about to close.
        lock.state().open = false;
        lock.state().startEvent = nullptr;
    }
    auto *arguments = static_cast<LoggingThreadArguments *>(gLoggingThread.TaskArguments);
    uint32_t exitCode = 0;
    if (!gLoggingThread.threadHandle || !arguments) {
        // Never started: nothing to stop.
    } else if (!platform::GetExitCodeThread(gLoggingThread.threadHandle, &exitCode)) {
        REPORT_DEBUG(kTitleUnexpected, "Failed to get logging thread exit status.");
    } else if (exitCode == platform::kStillActive) {
        // Termination makes the thread drain once more and return 0; the wait below blocks until
        // it has ended.
        platform::SetEvent(arguments->terminationEvent);
        platform::SetEvent(arguments->startEvent);
        WaitForLoggingThreadToEnd();
    } else {
        // A thread that had already exited is reported with its exit code, for example 1 after a
        // failed wait.
        REPORT_DEBUG(kTitleUnexpected, "Logging thread terminated prematurely with exit status %0X",
                     exitCode);
    }
    ReleaseLoggingThread();
}
