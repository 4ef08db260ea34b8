// The synchronisation layer on its own: events, mutexes (with abandoned owners), waits on many
// objects, threads with exit codes and queued calls run by alertable waits.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sync.h"
#include "platform/thread_identity.h"

using namespace platform;

namespace {

// Starts a std::thread that runs body and joins it when the helper goes.
class Helper {
public:
    template <typename Body>
    explicit Helper(Body body) : thread_(std::move(body)) {}
    // Joining here makes the closing brace of each test block the point where the body has surely
    // finished, so checks after a block see its effects, and locals the body captures by reference
    // outlive it.
    ~Helper() { thread_.join(); }

private:
    std::thread thread_;
};

// The pointer itself carries the exit code, so a thread started with 42 cast to a pointer ends
// with exit code 42.
uint32_t ReturnArgument(void *argument) { return uint32_t(reinterpret_cast<uintptr_t>(argument)); }

// Returns 7 after the wait so the test can tell a finished thread's code apart from kStillActive.
uint32_t WaitForEventThenReturn7(void *event) {
    WaitForSingleObject(AsWaitable(static_cast<Event *>(event)), kInfinite);
    return 7;
}

}  // namespace

TEST(Sync, AutoResetEventReleasesOneWaitManualResetReleasesAll) {
    // The waits below show the argument order: the first argument chooses manual reset and the
    // second the initial state, so this event starts unsignalled and the manual one starts
    // signalled.
    Event *autoEvent = CreateEvent(false, false);
    Event *manualEvent = CreateEvent(true, true);
    EXPECT_EQ(WaitForSingleObject(AsWaitable(autoEvent), 0), WAIT_TIMEOUT);
    SetEvent(autoEvent);
    EXPECT_EQ(WaitForSingleObject(AsWaitable(autoEvent), 0), WAIT_OBJECT_0);
    // The successful wait above consumed the auto-reset signal, so even a 20 ms wait now times
    // out.
    EXPECT_EQ(WaitForSingleObject(AsWaitable(autoEvent), 20), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(AsWaitable(manualEvent), 0), WAIT_OBJECT_0);
    // A manual-reset event stays signalled across any number of waits until ResetEvent.
    EXPECT_EQ(WaitForSingleObject(AsWaitable(manualEvent), 0), WAIT_OBJECT_0);
    ResetEvent(manualEvent);
    EXPECT_EQ(WaitForSingleObject(AsWaitable(manualEvent), 0), WAIT_TIMEOUT);

    // Two threads wait on the auto-reset event: one SetEvent wakes exactly one of them.
    std::atomic<int> woken{0};
    {
        Helper first([&] { if (WaitForSingleObject(AsWaitable(autoEvent), 2000) == WAIT_OBJECT_0) ++woken; });
        Helper second([&] { if (WaitForSingleObject(AsWaitable(autoEvent), 2000) == WAIT_OBJECT_0) ++woken; });
        SetEvent(autoEvent);
        while (woken.load() == 0) std::this_thread::yield();
        // Gives a second waiter that was wrongly woken time to bump the count before the check
        // that exactly one woke.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(woken.load(), 1);
        // Releases the remaining waiter, so woken reaches 2 and the join does not sit out the 2000
        // ms timeout.
        SetEvent(autoEvent);
    }
    EXPECT_EQ(woken.load(), 2);
    CloseHandle(AsWaitable(autoEvent));
    CloseHandle(AsWaitable(manualEvent));
}

TEST(Sync, WaitAnyAnswersTheFirstSignalledIndexWaitAllTakesAllOrNothing) {
    Event *events[3] = {CreateEvent(false, false), CreateEvent(false, false), CreateEvent(false, false)};
    WaitableHandle handles[3] = {AsWaitable(events[0]), AsWaitable(events[1]), AsWaitable(events[2])};

    SetEvent(events[2]);
    SetEvent(events[1]);
    // With events 1 and 2 signalled, wait-any answers the lowest index and resets only that event,
    // so the next call reports index 2.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, false, 0), WAIT_OBJECT_0 + 2);

    // Wait-all leaves the signalled ones untouched until every object is signalled.
    SetEvent(events[0]);
    SetEvent(events[1]);
    // Event 2 is still unsignalled, so wait-all times out without consuming the signals on events
    // 0 and 1.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, true, 30), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(handles[0], 0), WAIT_OBJECT_0);
    // The single wait above consumed event 0's auto-reset signal, so it is set again before the
    // blocking wait-all.
    SetEvent(events[0]);
    {
        Helper setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SetEvent(events[2]);
        });
        // Wait-all returns WAIT_OBJECT_0 once the helper sets event 2 after 20 ms, and it consumes
        // all three signals, which the zero-timeout wait-any below confirms.
        EXPECT_EQ(WaitForMultipleObjects(3, handles, true, kInfinite), WAIT_OBJECT_0);
    }
    EXPECT_EQ(WaitForMultipleObjects(3, handles, false, 0), WAIT_TIMEOUT);
    for (Event *event : events) CloseHandle(AsWaitable(event));
}

TEST(Sync, InvalidWaitsFail) {
    Event *event = CreateEvent(true, true);
    WaitableHandle twice[2] = {AsWaitable(event), AsWaitable(event)};
    WaitableHandle withNull[2] = {AsWaitable(event), nullptr};
    // A count of zero fails even though the array holds valid handles.
    EXPECT_EQ(WaitForMultipleObjects(0, twice, false, 0), WAIT_FAILED);
    // The same handle twice is rejected in a wait-all.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, true, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(2, withNull, false, 0), WAIT_FAILED);
    CloseHandle(AsWaitable(event));
}

TEST(Sync, MutexIsRecursiveForItsOwnerAndExcludesOthers) {
    // True makes the creating thread the initial owner, so the wait below nests a second hold.
    Mutex *mutex = CreateMutex(true);
    EXPECT_EQ(WaitForSingleObject(AsWaitable(mutex), 0), WAIT_OBJECT_0);  // owner again
    {
        Helper other([&] {
            // A release from a thread that does not own the mutex fails and leaves ownership as it
            // was.
            EXPECT_FALSE(ReleaseMutex(mutex));  // not the owner
            EXPECT_EQ(WaitForSingleObject(AsWaitable(mutex), 20), WAIT_TIMEOUT);
        });
    }
    // The count drops from two holds to one, so the mutex stays owned and the next helper still
    // times out.
    EXPECT_TRUE(ReleaseMutex(mutex));
    {
        Helper other([&] { EXPECT_EQ(WaitForSingleObject(AsWaitable(mutex), 20), WAIT_TIMEOUT); });
    }
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The count is already zero, so an extra release fails.
    EXPECT_FALSE(ReleaseMutex(mutex));
    {
        Helper other([&] {
            EXPECT_EQ(WaitForSingleObject(AsWaitable(mutex), 0), WAIT_OBJECT_0);
            EXPECT_TRUE(ReleaseMutex(mutex));
        });
    }
    CloseHandle(AsWaitable(mutex));
}

TEST(Sync, MutexOfAnEndedOwnerIsReportedAbandonedOnce) {
    Mutex *mutex = CreateMutex(false);
    Event *event = CreateEvent(true, true);
    // A plain std::thread takes the mutex and ends holding it.
    { Helper owner([&] { EXPECT_EQ(WaitForSingleObject(AsWaitable(mutex), 0), WAIT_OBJECT_0); }); }
    WaitableHandle handles[2] = {AsWaitable(event), AsWaitable(mutex)};
    // WAIT_ABANDONED_0 + 1 names index 1, the mutex, as abandoned. The wait-all still takes
    // ownership, which is why the mutex is released next.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, true, 1000), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The report comes only once: after a proper release the next wait gets plain WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(AsWaitable(mutex), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));

    // A thread of ours that ends holding it: a waiter blocked on it wakes with the report.
    auto takeAndEnd = [](void *argument) -> uint32_t {
        WaitForSingleObject(AsWaitable(static_cast<Mutex *>(argument)), kInfinite);
        return 0;
    };
    Thread *thread = StartThread(takeAndEnd, mutex, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread's handle becomes signalled when it ends. Only then does the test wait on the
    // mutex, which answers WAIT_ABANDONED_0 and hands over ownership.
    EXPECT_EQ(WaitForSingleObject(AsWaitable(thread), 2000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(AsWaitable(mutex), 2000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(AsWaitable(thread));
    CloseHandle(AsWaitable(mutex));
    CloseHandle(AsWaitable(event));
}

TEST(Sync, ThreadsAreSignalledWhenTheyEndAndKeepTheirExitCode) {
    Event *release = CreateEvent(true, false);
    uint32_t threadId = 0;
    // StartThread writes the new thread's id through its third argument. Passing null, as below,
    // skips that.
    Thread *waiting = StartThread(WaitForEventThenReturn7, release, &threadId);
    Thread *quick = StartThread(ReturnArgument, reinterpret_cast<void *>(uintptr_t(42)), nullptr);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(quick, nullptr);
    EXPECT_NE(threadId, 0u);
    EXPECT_NE(threadId, CurrentThreadId());

    uint32_t exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(waiting, &exitCode));
    // The waiting thread is blocked on release, so its exit code reads as kStillActive.
    EXPECT_EQ(exitCode, kStillActive);
    WaitableHandle both[2] = {AsWaitable(waiting), AsWaitable(quick)};
    // Only the quick thread has ended, so wait-any answers index 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, false, 2000), WAIT_OBJECT_0 + 1);
    // Wait-all cannot complete while the waiting thread is still blocked.
    EXPECT_EQ(WaitForMultipleObjects(2, both, true, 30), WAIT_TIMEOUT);
    SetEvent(release);
    EXPECT_EQ(WaitForMultipleObjects(2, both, true, 2000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(waiting, &exitCode));
    EXPECT_EQ(exitCode, 7u);
    ASSERT_TRUE(GetExitCodeThread(quick, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    // Asking for the exit code of a null thread fails.
    EXPECT_FALSE(GetExitCodeThread(nullptr, &exitCode));
    CloseHandle(AsWaitable(waiting));
    CloseHandle(AsWaitable(quick));

    // A handle closed while its thread runs: the thread finishes on its own.
    ResetEvent(release);
    Event *done = CreateEvent(false, false);
    // The array lives on this test's stack. The test waits for done before returning, so the
    // thread never reads it after it is gone.
    Event *events[2] = {release, done};
    Thread *detached = StartThread(
        [](void *argument) -> uint32_t {
            auto *pair = static_cast<Event **>(argument);
            WaitForSingleObject(AsWaitable(pair[0]), kInfinite);
            SetEvent(pair[1]);
            return 0;
        },
        events, nullptr);
    ASSERT_NE(detached, nullptr);
    // Closing the handle before the release shows that the running thread does not depend on its
    // handle.
    CloseHandle(AsWaitable(detached));
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(AsWaitable(done), 2000), WAIT_OBJECT_0);
    CloseHandle(AsWaitable(done));
    CloseHandle(AsWaitable(release));
}

TEST(Sync, AlertableWaitRunsQueuedCallsOnTheWaitingThread) {
    // Only a thread that enabled its queue can receive calls, as the last check in this test
    // shows.
    EnableUserCallQueue();
    const uint32_t self = CurrentThreadId();
    Event *never = CreateEvent(true, false);
    std::vector<uint32_t> ranOn;

    // Queued before the wait: a plain wait leaves them; an alertable one runs them in order.
    ASSERT_TRUE(QueueUserCall(self, [&] { ranOn.push_back(CurrentThreadId()); }));
    ASSERT_TRUE(QueueUserCall(self, [&] { ranOn.push_back(1); }));
    // A plain wait leaves the queued calls untouched even when it times out.
    EXPECT_EQ(WaitForSingleObject(AsWaitable(never), 10), WAIT_TIMEOUT);
    EXPECT_TRUE(ranOn.empty());
    // The event is never set, so the wait returns WAIT_IO_COMPLETION only because it ran the
    // queued calls, in queue order and on this thread.
    EXPECT_EQ(WaitForSingleObject(AsWaitable(never), kInfinite, true), WAIT_IO_COMPLETION);
    EXPECT_EQ(ranOn, (std::vector<uint32_t>{self, 1}));

    // Queued by another thread while the wait blocks.
    ranOn.clear();
    {
        Helper worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(QueueUserCall(self, [&] { ranOn.push_back(CurrentThreadId()); }));
        });
        EXPECT_EQ(WaitForSingleObject(AsWaitable(never), 5000, true), WAIT_IO_COMPLETION);
    }
    EXPECT_EQ(ranOn, std::vector<uint32_t>{self});

    // A thread without a queue cannot receive calls.
    uint32_t otherId = 0;
    { Helper other([&] { otherId = CurrentThreadId(); }); }
    EXPECT_FALSE(QueueUserCall(otherId, [] {}));
    CloseHandle(AsWaitable(never));
}

TEST(Sync, CriticalSectionSerialisesItsOwners) {
    CriticalSection *section = InitializeCriticalSection(1024);
    int64_t counter = 0;
    {
        // The vector lives in an inner scope, so all four helpers are joined before the counter is
        // checked.
        std::vector<std::unique_ptr<Helper>> helpers;
        for (int i = 0; i < 4; ++i) {
            helpers.push_back(std::make_unique<Helper>([&] {
                for (int n = 0; n < 10000; ++n) {
                    EnterCriticalSection(section);
                    EnterCriticalSection(section);  // recursive for its owner
                    ++counter;
                    LeaveCriticalSection(section);
                    LeaveCriticalSection(section);
                }
            }));
        }
    }
    // Four threads each add 10000, giving 40000. Any unserialised increment could lose updates and
    // leave less.
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(section);
}
