// Shared state of the synchronisation layer. Every object's state is guarded by one lock,
// and every change that could end a wait wakes all waiters through one condition variable:
// waiters re-check their own objects. Simple and correct for the handful of objects the
// filter uses at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/sync.h"

namespace platform {

using CallQueue = std::deque<std::function<void()>>;

struct SyncState {
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by `lock`: the mutexes alive (their owners are abandoned when a thread ends) and
    // the queues of queued calls of the threads that enabled them, by thread id.
    std::unordered_set<Mutex *> liveMutexes;
    std::unordered_map<uint32_t, CallQueue> callQueues;
};
SyncState &Sync();

enum class WaitableKind { Event, Mutex, Thread };

class Waitable {
public:
    explicit Waitable(WaitableKind kind) : kind_(kind) {}
    virtual ~Waitable() = default;
    WaitableKind kind() const { return kind_; }
    // Both are called with Sync().lock held.
    virtual bool IsSignalledFor(uint32_t threadId) const = 0;
    // Takes the object for the waiting thread; returns true when it was abandoned.
    virtual bool Acquire(uint32_t threadId) = 0;

private:
    WaitableKind kind_;
};

class Event final : public Waitable {
public:
    Event(bool manualReset, bool signalled)
        : Waitable(WaitableKind::Event), manualReset_(manualReset), signalled_(signalled) {}
    bool IsSignalledFor(uint32_t) const override { return signalled_; }
    bool Acquire(uint32_t) override {
        if (!manualReset_) signalled_ = false;
        return false;
    }
    void Set(bool signalled) { signalled_ = signalled; }

private:
    bool manualReset_;
    bool signalled_;
};

// Recursive like the system mutexes it stands for: the owner may take it again and must
// release it as often.
class Mutex final : public Waitable {
public:
    Mutex() : Waitable(WaitableKind::Mutex) {}
    bool IsSignalledFor(uint32_t threadId) const override {
        return owner_ == 0 || owner_ == threadId;
    }
    bool Acquire(uint32_t threadId) override {
        owner_ = threadId;
        ++depth_;
        bool wasAbandoned = abandoned_;
        abandoned_ = false;
        return wasAbandoned;
    }
    bool Release(uint32_t threadId) {
        if (owner_ != threadId || depth_ == 0) return false;
        if (--depth_ == 0) owner_ = 0;
        return true;
    }
    // The owning thread ended: the next taker hears that the mutex was abandoned.
    void Abandon() {
        owner_ = 0;
        depth_ = 0;
        abandoned_ = true;
    }
    uint32_t owner() const { return owner_; }

private:
    uint32_t owner_ = 0;
    uint32_t depth_ = 0;
    bool abandoned_ = false;
};

class Thread final : public Waitable {
public:
    Thread() : Waitable(WaitableKind::Thread) {}
    bool IsSignalledFor(uint32_t) const override { return ended_; }
    bool Acquire(uint32_t) override { return false; }

    // Guarded by Sync().lock.
    bool ended_ = false;
    bool closed_ = false;  // the handle was closed while the thread ran: it deletes itself
    uint32_t exitCode_ = kStillActive;
    uint32_t id_ = 0;
    std::thread thread_;
};

// The mutexes alive, so that a thread ending while it owns some can mark them abandoned.
void RegisterMutexLocked(Mutex *mutex);
void UnregisterMutexLocked(Mutex *mutex);
void AbandonMutexesOwnedByLocked(uint32_t threadId);

// Bookkeeping of a thread that ends (called with Sync().lock held): its mutexes become
// abandoned and its queue of calls goes away.
void ReleaseThreadResourcesLocked(uint32_t threadId);
// Makes sure the calling thread's bookkeeping is released when it ends, also for threads that
// were not started through StartThread.
void NoteThreadUsesSync();

void CloseThreadHandle(Thread *thread);

}  // namespace platform
