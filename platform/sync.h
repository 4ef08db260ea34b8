// Synchronisation objects with the semantics the filter's threads are written against:
// events (manual or auto reset), mutexes that report an abandoned owner, critical sections,
// waits on one or many objects with time-outs, threads with exit codes, and per-thread queues
// of calls that alertable waits run on the waiting thread.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

enum WaitResult : uint32_t {
    WAIT_OBJECT_0 = 0,          // + index of the signalled object (any) or 0 (all)
    WAIT_ABANDONED_0 = 0x80,    // + index of a mutex whose owner ended while holding it
    WAIT_IO_COMPLETION = 0xC0,  // an alertable wait ran queued calls
    WAIT_TIMEOUT = 0x102,
    WAIT_FAILED = 0xFFFFFFFF,
};

// Exit code of a thread that has not ended yet.
inline constexpr uint32_t kStillActive = 259;

class Waitable;
class Event;
class Mutex;
class Thread;

// A waitable object; events, mutexes and threads are waitables.
using WaitableHandle = Waitable *;

Event *CreateEvent(bool manualReset, bool initiallySignalled);
void SetEvent(Event *event);
void ResetEvent(Event *event);

// Mutexes may be taken again by their owner and must be released as often. When the owner
// ends while holding one, the next wait that takes it answers WAIT_ABANDONED_0 + index.
Mutex *CreateMutex(bool initiallyOwned);
// False (errno EPERM) when the calling thread does not own the mutex.
bool ReleaseMutex(Mutex *mutex);

// Starts a thread running task(argument); the thread's exit code is what the task returns.
// Null with errno set when no thread could be started.
Thread *StartThread(uint32_t (*task)(void *), void *argument, uint32_t *threadId);
// STILL_ACTIVE (259) while it runs; false when the thread is unknown.
bool GetExitCodeThread(Thread *thread, uint32_t *exitCode);

// Closes any object. A thread handle may be closed while the thread still runs (the thread
// then goes on alone); other objects must not be closed while a thread waits on them.
void CloseHandle(WaitableHandle object);

WaitableHandle AsWaitable(Event *event);
WaitableHandle AsWaitable(Mutex *mutex);
WaitableHandle AsWaitable(Thread *thread);

// Waits until the object (any one, or all of them at once) is signalled, taking it: an
// auto-reset event is reset, a mutex becomes owned by the caller. An alertable wait first runs
// the calls queued for the calling thread and then answers WAIT_IO_COMPLETION. A null or
// repeated object, or no object at all, answers WAIT_FAILED with errno set.
uint32_t WaitForSingleObject(WaitableHandle object, uint32_t milliseconds, bool alertable = false);
uint32_t WaitForMultipleObjects(uint32_t count, const WaitableHandle *objects, bool waitAll,
                                uint32_t milliseconds, bool alertable = false);

// Queues a call to run on the given thread at its next alertable wait (thread id as returned by
// CurrentThreadId of platform/thread_identity.h). False when the thread has no queue.
bool QueueUserCall(uint32_t threadId, std::function<void()> call);
// Makes the calling thread able to receive queued calls (done once per thread).
void EnableUserCallQueue();

// A lock for short sections guarding counters and queues.
class CriticalSection;
CriticalSection *InitializeCriticalSection(uint32_t spinCount);
void EnterCriticalSection(CriticalSection *section);
void LeaveCriticalSection(CriticalSection *section);
void DeleteCriticalSection(CriticalSection *section);

}  // namespace platform
