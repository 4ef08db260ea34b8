// Events, mutexes, critical sections and closing of handles.
#include "platform/sync.h"

#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "platform/sync_internal.h"
#include "platform/thread_identity.h"

namespace platform {

SyncState &Sync() {
    // Never destroyed: threads may still end (and take the lock) during static destruction.
    static SyncState *state = new SyncState;
    return *state;
}

// The Locked suffix means the caller already holds Sync().lock; so do all three of these
// functions.
void RegisterMutexLocked(Mutex *mutex) { Sync().liveMutexes.insert(mutex); }
void UnregisterMutexLocked(Mutex *mutex) { Sync().liveMutexes.erase(mutex); }

// Abandon clears owner and depth, so the mutex becomes signalled and its next taker learns of the
// abandonment.
void AbandonMutexesOwnedByLocked(uint32_t threadId) {
    for (Mutex *mutex : Sync().liveMutexes)
        if (mutex->owner() == threadId) mutex->Abandon();
}

Event *CreateEvent(bool manualReset, bool initiallySignalled) {
    return new Event(manualReset, initiallySignalled);
}

// All waiters are woken because each re-checks its own objects. ResetEvent notifies no one, since
// clearing a signal cannot end a wait.
void SetEvent(Event *event) {
    if (!event) return;
    std::lock_guard guard(Sync().lock);
    event->Set(true);
    Sync().changed.notify_all();
}

void ResetEvent(Event *event) {
    if (!event) return;
    std::lock_guard guard(Sync().lock);
    event->Set(false);
}

// The mutex is registered before it can be owned, so the abandonment scan can see it.
// NoteThreadUsesSync lets a creator that ends while still owning it abandon it.
Mutex *CreateMutex(bool initiallyOwned) {
    auto *mutex = new Mutex;
    std::lock_guard guard(Sync().lock);
    RegisterMutexLocked(mutex);
    if (initiallyOwned) {
        mutex->Acquire(CurrentThreadId());
        NoteThreadUsesSync();
    }
    return mutex;
}

// Release fails for a caller that is not the owner, or when the depth is already zero. Waiters are
// woken after each successful release, even one that leaves depth above zero.
bool ReleaseMutex(Mutex *mutex) {
    if (!mutex) return false;
    std::lock_guard guard(Sync().lock);
    if (!mutex->Release(CurrentThreadId())) {
        errno = EPERM;
        return false;
    }
    Sync().changed.notify_all();
    return true;
}

WaitableHandle AsWaitable(Event *event) { return event; }
WaitableHandle AsWaitable(Mutex *mutex) { return mutex; }
WaitableHandle AsWaitable(Thread *thread) { return thread; }

// Thread handles go to CloseThreadHandle and return before the delete below. A mutex is
// unregistered under the lock first, so the abandonment scan never reaches a freed mutex.
void CloseHandle(WaitableHandle object) {
    if (!object) return;
    switch (object->kind()) {
        case WaitableKind::Thread:
            CloseThreadHandle(static_cast<Thread *>(object));
            return;
        case WaitableKind::Mutex: {
            std::lock_guard guard(Sync().lock);
            UnregisterMutexLocked(static_cast<Mutex *>(object));
            break;
        }
        case WaitableKind::Event:
            break;
    }
    delete object;
}

// Critical sections are recursive for their owner, like the system's.
class CriticalSection {
public:
    std::recursive_mutex mutex;
};

// The spin count is ignored; the recursive mutex lets the owning thread enter again, and it must
// leave as often.
CriticalSection *InitializeCriticalSection(uint32_t) { return new CriticalSection; }
void EnterCriticalSection(CriticalSection *section) { section->mutex.lock(); }
void LeaveCriticalSection(CriticalSection *section) { section->mutex.unlock(); }
void DeleteCriticalSection(CriticalSection *section) { delete section; }

}  // namespace platform
