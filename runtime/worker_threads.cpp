// Starting, waiting for and destroying the worker threads of one parallel step, and the
// division of rows into their bands.
#include "runtime/worker_threads.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/debug_report.h"
#include "runtime/run_status.h"

namespace {

// Checked by StopRequested next to the result cell, so setting it ends an alertable wait just as a
// non-zero result does.
std::atomic<bool> workerCancelFlag{false};

// The run-time library's text for an error number, cut at its first line break.
std::string ErrorText(int error) {
    char buffer[256] = {};
    std::string text = strerror_r(error, buffer, sizeof buffer);
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

bool StopRequested() { return WorkerCancelFlag() || CurrentResult() != 0; }

// Skips blocks without a thread and clears each closed handle, so a later DestroyThread on the
// same block does not close it again.
void CloseThreadHandles(ThreadBlock *blocks, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        if (!blocks[i].threadHandle) continue;
        platform::CloseHandle(platform::AsWaitable(blocks[i].threadHandle));
        blocks[i].threadHandle = nullptr;
    }
}

}  // namespace

void SetWorkerCancelFlag(bool cancelled) { workerCancelFlag.store(cancelled); }
bool WorkerCancelFlag() { return workerCancelFlag.load(); }

bool SpawnMultipleThreads(ThreadBlock *blocks, uint64_t count) {
    // At a failed start the loop returns at once: blocks before it hold running threads, and
    // blocks after it keep null handles.
    for (uint64_t i = 0; i < count; ++i) {
        ThreadBlock &block = blocks[i];
        // Security attributes, stack size and creation flags have no counterpart here.
        block.threadHandle = platform::StartThread(block.task, block.TaskArguments, &block.threadId);
        if (!block.threadHandle) {
            REPORT_DEBUG(kTitleUnexpected, "SpawnMultipleThreads() - Could not start thread %d : %s.",
                         int(i), ErrorText(errno).c_str());
            return false;
        }
    }
    return true;
}

bool WaitForMultipleThreads(ThreadBlock *blocks, uint64_t count, bool alertable) {
    // Only blocks holding a thread are waited for, so an array whose start failed part way can
    // still be waited on; with none there is nothing to wait for.
    std::vector<platform::WaitableHandle> handles;
    for (uint64_t i = 0; i < count; ++i)
        if (blocks[i].threadHandle) handles.push_back(platform::AsWaitable(blocks[i].threadHandle));
    if (handles.empty()) return true;

    for (;;) {
        const uint32_t result = platform::WaitForMultipleObjects(
            uint32_t(handles.size()), handles.data(), true, platform::kInfinite, alertable);
        if (result == platform::WAIT_OBJECT_0) {
            CloseThreadHandles(blocks, count);
            return true;
        }
        // The wait was broken to run queued calls; it resumes unless a call stopped the run, and
        // then it returns false with the handles left open for a later wait.
        if (result == platform::WAIT_IO_COMPLETION) {
            if (StopRequested()) return false;
            continue;
        }
        if (result >= platform::WAIT_ABANDONED_0 && result < platform::WAIT_ABANDONED_0 + handles.size()) {
            REPORT_DEBUG(kTitleUnexpected, "WaitForMultipleThreads() - An object was abandoned.");
        } else if (result == platform::WAIT_TIMEOUT) {
            REPORT_DEBUG(kTitleUnexpected, "WaitForMultipleThreads() - A wait timed out.");
        } else {
            REPORT_SYSTEM(errno, kTitleUnexpected, "WaitForMultipleThreads() - Waiting for events failed.");
        }
        return false;
    }
}

bool DestroyThread(ThreadBlock *block) {
    bool statusRead = true;
    if (block->threadHandle) {
        uint32_t exitCode = 0;
        if (!platform::GetExitCodeThread(block->threadHandle, &exitCode)) {
            REPORT_SYSTEM(errno, kTitleUnexpected, "DestroyThread() - Failed to get thread exit status.");
            statusRead = false;
            // An unreadable status counts as still running, so the handle is never closed before
            // the thread has been waited for.
            exitCode = platform::kStillActive;
        }
        if (exitCode == platform::kStillActive) {
            // No thread can be killed safely from outside: tell the tasks to stop and wait.
            SetResultIfNoError(kHostInternalErr);
            platform::WaitForSingleObject(platform::AsWaitable(block->threadHandle), platform::kInfinite);
        }
        platform::CloseHandle(platform::AsWaitable(block->threadHandle));
        block->threadHandle = nullptr;
    }
    // Arguments are freed only here, after the thread has ended, since the task may read them
    // while it runs.
    if (block->TaskArguments) {
        if (block->freeTaskArguments)
            block->freeTaskArguments(block->TaskArguments);
        else
            std::free(block->TaskArguments);
        block->TaskArguments = nullptr;
    }
    return statusRead;
}

// Bands are equal except the last, which takes the remainder: rows 0..10 in 4 bands give
// rowsPerBand 2 and bands [0,2), [2,4), [4,6), [6,10); at most maxBands entries are written.
uint64_t DivideIntoBands(int64_t top, int64_t bottom, uint64_t maxBands, RowBand *bands) {
    const int64_t height = bottom - top;
    if (height <= 0 || maxBands == 0) return 0;
    uint64_t count = maxBands;
    int64_t rowsPerBand = height / int64_t(count);
    // Fewer rows than bands: 3 rows and 8 bands give 3 one-row bands.
    if (rowsPerBand == 0) {
        count = uint64_t(height);
        rowsPerBand = 1;
    }
    for (uint64_t i = 0; i < count; ++i) {
        bands[i].top = top + int64_t(i) * rowsPerBand;
        bands[i].bottom = i + 1 == count ? bottom : top + int64_t(i + 1) * rowsPerBand;
    }
    return count;
}
