// Waits on one or many objects, and the per-thread queues of calls that alertable waits run.
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sync.h"
#include "platform/sync_internal.h"
#include "platform/thread_identity.h"

namespace platform {

namespace {

// Lives as long as its thread; releases the thread's bookkeeping when the thread ends.
struct ThreadRecord {
    // Set when the thread_local record is built on its own thread, so the destructor, which runs
    // at that thread's exit, releases that thread's mutexes (as abandoned) and its call queue,
    // then wakes every waiter so they see the change.
    uint32_t id = CurrentThreadId();
    ~ThreadRecord() {
        std::lock_guard guard(Sync().lock);
        ReleaseThreadResourcesLocked(id);
        Sync().changed.notify_all();
    }
};

// Swaps the queue out for an empty one rather than erasing it, so the thread stays registered for
// QueueUserCall; a thread that never enabled its queue gets an empty queue and nothing runs.
CallQueue TakeQueuedCallsLocked(uint32_t threadId) {
    auto found = Sync().callQueues.find(threadId);
    if (found == Sync().callQueues.end()) return {};
    return std::exchange(found->second, {});
}

// Pairwise comparison of every handle; the caller rejects a wait-all that lists one object twice
// with EINVAL.
bool HasDuplicates(uint32_t count, const WaitableHandle *objects) {
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            if (objects[i] == objects[j]) return true;
    return false;
}

// One look at the objects with the lock held: takes what the wait is satisfied by, or answers
// WAIT_TIMEOUT when the wait must go on.
uint32_t TryAcquireLocked(uint32_t count, const WaitableHandle *objects, bool waitAll,
                          uint32_t threadId) {
    // Wait-any takes the first signalled object in array order, e.g. objects 0 and 1 both
    // signalled gives WAIT_OBJECT_0 + 0, and only that object is acquired.
    if (!waitAll) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!objects[i]->IsSignalledFor(threadId)) continue;
            // Acquire returning true means the object was abandoned; it is still taken, so the
            // caller owns it either way.
            return (objects[i]->Acquire(threadId) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
        return WAIT_TIMEOUT;
    }
    // Wait-all checks every object before acquiring any, so nothing is taken unless all can be
    // taken under this one lock.
    for (uint32_t i = 0; i < count; ++i)
        if (!objects[i]->IsSignalledFor(threadId)) return WAIT_TIMEOUT;
    uint32_t result = WAIT_OBJECT_0;
    for (uint32_t i = 0; i < count; ++i)
        if (objects[i]->Acquire(threadId) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
    return result;
}

}  // namespace

// The thread_local record is built on the first call in each thread; later calls find it already
// built.
void NoteThreadUsesSync() {
    thread_local ThreadRecord record;
    (void)record;
}

void ReleaseThreadResourcesLocked(uint32_t threadId) {
    AbandonMutexesOwnedByLocked(threadId);
    Sync().callQueues.erase(threadId);
}

uint32_t WaitForSingleObject(WaitableHandle object, uint32_t milliseconds, bool alertable) {
    return WaitForMultipleObjects(1, &object, false, milliseconds, alertable);
}

uint32_t WaitForMultipleObjects(uint32_t count, const WaitableHandle *objects, bool waitAll,
                                uint32_t milliseconds, bool alertable) {
    if (count == 0 || !objects || (waitAll && HasDuplicates(count, objects))) {
        errno = EINVAL;
        return WAIT_FAILED;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!objects[i]) {
            errno = EINVAL;
            return WAIT_FAILED;
        }
    }
    // A waiter may come to own a mutex: it must give it up (abandoned) when it ends.
    NoteThreadUsesSync();
    const uint32_t self = CurrentThreadId();
    // The deadline is fixed once, so wakes for unrelated changes on the shared condition variable
    // don't lengthen the total wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);

    std::unique_lock guard(Sync().lock);
    for (;;) {
        // Queued calls win over signalled objects: they run with the lock released, so they may
        // themselves wait or queue, and the wait returns WAIT_IO_COMPLETION without acquiring
        // anything.
        if (alertable) {
            CallQueue calls = TakeQueuedCallsLocked(self);
            if (!calls.empty()) {
                guard.unlock();
                for (auto &call : calls) call();
                return WAIT_IO_COMPLETION;
            }
        }
        const uint32_t result = TryAcquireLocked(count, objects, waitAll, self);
        if (result != WAIT_TIMEOUT) return result;
        if (milliseconds == kInfinite) {
            // Every state change notifies this one shared condition variable, so each wake goes
            // back and rescans all objects.
            Sync().changed.wait(guard);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            return WAIT_TIMEOUT;
        } else {
            Sync().changed.wait_until(guard, deadline);
        }
    }
}

void EnableUserCallQueue() {
    NoteThreadUsesSync();
    std::lock_guard guard(Sync().lock);
    // try_emplace leaves an existing queue and its pending calls alone when called twice on the
    // same thread.
    Sync().callQueues.try_emplace(CurrentThreadId());
}

bool QueueUserCall(uint32_t threadId, std::function<void()> call) {
    if (!call) return false;
    std::lock_guard guard(Sync().lock);
    auto found = Sync().callQueues.find(threadId);
    // Only a thread that enabled its queue and has not yet ended has an entry; others fail with
    // ESRCH.
    if (found == Sync().callQueues.end()) {
        errno = ESRCH;
        return false;
    }
    found->second.push_back(std::move(call));
    // Wakes the target if it sits in an alertable wait, which then finds the call on its next
    // pass.
    Sync().changed.notify_all();
    return true;
}

}  // namespace platform
