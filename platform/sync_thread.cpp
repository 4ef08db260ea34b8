// Threads with exit codes: a Thread is signalled when its task has returned.
#include <cerrno>
#include <system_error>

#include "platform/sync.h"
#include "platform/sync_internal.h"
#include "platform/thread_identity.h"

namespace platform {

namespace {

void RunThread(Thread *thread, uint32_t (*task)(void *), void *argument) {
    const uint32_t self = CurrentThreadId();
    {
        std::lock_guard guard(Sync().lock);
        thread->id_ = self;
        Sync().changed.notify_all();
    }
    const uint32_t exitCode = task(argument);
    bool deleteSelf = false;
    {
        // Mutexes still held and queued calls end with the task, before waiters hear of it.
        std::lock_guard guard(Sync().lock);
        ReleaseThreadResourcesLocked(self);
        thread->exitCode_ = exitCode;
        thread->ended_ = true;
        deleteSelf = thread->closed_;
        Sync().changed.notify_all();
    }
    if (deleteSelf) delete thread;
}

}  // namespace

Thread *StartThread(uint32_t (*task)(void *), void *argument, uint32_t *threadId) {
    if (!task) {
        errno = EINVAL;
        return nullptr;
    }
    auto *thread = new Thread;
    try {
        thread->thread_ = std::thread(RunThread, thread, task, argument);
    } catch (const std::system_error &error) {
        delete thread;
        errno = error.code().value() ? error.code().value() : EAGAIN;
        return nullptr;
    }
    // The id is the new thread's own, so wait until it has read it.
    std::unique_lock guard(Sync().lock);
    Sync().changed.wait(guard, [thread] { return thread->id_ != 0; });
    if (threadId) *threadId = thread->id_;
    return thread;
}

bool GetExitCodeThread(Thread *thread, uint32_t *exitCode) {
    if (!thread || !exitCode) {
        errno = EINVAL;
        return false;
    }
    std::lock_guard guard(Sync().lock);
    *exitCode = thread->ended_ ? thread->exitCode_ : kStillActive;
    return true;
}

// An ended thread is joined at once; a running one is let go and frees itself when it ends.
void CloseThreadHandle(Thread *thread) {
    std::unique_lock guard(Sync().lock);
    if (!thread->ended_) {
        thread->closed_ = true;
        thread->thread_.detach();
        return;
    }
    guard.unlock();
    if (thread->thread_.joinable()) thread->thread_.join();
    delete thread;
}

}  // namespace platform
