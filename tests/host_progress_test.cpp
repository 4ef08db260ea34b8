// Host progress: step arithmetic, steps reported by workers and shown on the user-interface
// thread while it waits for them alertably, and the host's abort answer turned into -128.
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_progress.h"
#include "host/plugin_globals.h"
#include "platform/sync.h"
#include "platform/thread_identity.h"
#include "runtime/worker_threads.h"
#include "test_support.h"

namespace {

struct ProgressCall {
    int32_t step, range;
    uint32_t thread;
};

// What the host saw; its progress and abort procedures are plain functions.
std::mutex hostMutex;
std::vector<ProgressCall> hostCalls;
int32_t abortFromStep = -1;  // the host answers "abort" once it has shown this step

void HostProgress(int32_t step, int32_t range) {
    std::lock_guard lock(hostMutex);
    hostCalls.push_back({step, range, CurrentThreadId()});
}

bool HostAbort() {
    std::lock_guard lock(hostMutex);
    return abortFromStep >= 0 && !hostCalls.empty() && hostCalls.back().step >= abortFromStep;
}

// Each worker reports its share of the units one at a time, stopping on *gResult.
struct ReportArguments {
    uint32_t units;
};

uint32_t ReportUnitsTask(void *argument) {
    const auto *report = static_cast<ReportArguments *>(argument);
    for (uint32_t i = 0; i < report->units && CurrentResult() == 0; ++i) {
        if (!AdvanceImageEditorProgress(1)) {
            SetResultIfNoError(kHostUserCanceledErr);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return 0;
}

class HostProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        savedRecord = gFilterRecord;
        record.progressProc = HostProgress;
        record.abortProc = HostAbort;
        gFilterRecord = &record;
        hostCalls.clear();
        abortFromStep = -1;
        InitializeImageEditorProgressBar();
    }
    void TearDown() override {
        ShutdownImageEditorProgressBar();
        gFilterRecord = savedRecord;
        UseModuleResultCell();
    }

    // Starts a run and has four workers report `reported` units while this thread waits
    // alertably; answers what the alertable wait answered.
    bool RunWorkers(uint32_t total, uint32_t reported) {
        EXPECT_TRUE(StartImageEditorProgress(total));
        blocks.assign(4, ThreadBlock{});
        for (size_t i = 0; i < blocks.size(); ++i) {
            auto *arguments = static_cast<ReportArguments *>(std::malloc(sizeof(ReportArguments)));
            arguments->units = reported / 4 + (i < reported % 4 ? 1 : 0);
            blocks[i].task = ReportUnitsTask;
            blocks[i].TaskArguments = arguments;
            blocks[i].index = i;
        }
        EXPECT_TRUE(SpawnMultipleThreads(blocks.data(), blocks.size()));
        const bool waited = WaitForMultipleThreads(blocks.data(), blocks.size(), true);
        if (!waited) {
            EXPECT_TRUE(WaitForMultipleThreads(blocks.data(), blocks.size(), false));
        }
        for (ThreadBlock &block : blocks) EXPECT_TRUE(DestroyThread(&block));
        return waited;
    }

    FilterRecord record{};
    FilterRecord *savedRecord = nullptr;
    std::vector<ThreadBlock> blocks;
};

TEST_F(HostProgressTest, WorkerStepsAreShownInOrderOnTheWaitingThread) {
    struct Case {
        uint32_t total, reported, range, lastStep;
    };
    const Case cases[] = {{250, 250, 100, 125}, {300, 299, 100, 99}, {40, 40, 40, 40}};
    const uint32_t self = CurrentThreadId();
    for (const Case &c : cases) {
        hostCalls.clear();
        ASSERT_TRUE(RunWorkers(c.total, c.reported)) << c.total;
        // Step 0 from the start, then every step once, in order, all on this thread.
        ASSERT_EQ(hostCalls.size(), c.lastStep + 1) << c.total;
        for (size_t i = 0; i < hostCalls.size(); ++i) {
            EXPECT_EQ(hostCalls[i].step, int32_t(i));
            EXPECT_EQ(hostCalls[i].range, int32_t(c.range));
            EXPECT_EQ(hostCalls[i].thread, self);
        }
        EXPECT_EQ(CurrentProgressStep(), c.lastStep);
        EXPECT_EQ(CurrentResult(), 0);
    }
}

TEST_F(HostProgressTest, ZeroUnitsQueueNothing) {
    ASSERT_TRUE(StartImageEditorProgress(10));
    EXPECT_TRUE(AdvanceImageEditorProgress(0));
    platform::Event *never = platform::CreateEvent(true, false);
    EXPECT_EQ(platform::WaitForSingleObject(platform::AsWaitable(never), 0, true),
              platform::WAIT_TIMEOUT);
    platform::CloseHandle(platform::AsWaitable(never));
    EXPECT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(CurrentProgressStep(), 0u);
}

TEST_F(HostProgressTest, DisplayFromAWorkerIsRefusedWithoutCallingTheHost) {
    testing_support::ReportRecorder recorder;
    bool shown = true;
    std::thread worker([&] { shown = DisplayImageEditorProgressBar(1, 10); });
    worker.join();
    EXPECT_FALSE(shown);
    EXPECT_TRUE(hostCalls.empty());
    EXPECT_TRUE(recorder.LogContains(
        "DisplayImageEditorProgressBar() - Function was not called from UI thread."));
}

TEST_F(HostProgressTest, HostAbortBecomesUserCancelAndStopsTheWorkers) {
    testing_support::ReportRecorder recorder;
    abortFromStep = 3;
    // Enough units that workers left running would need seconds, so that a busy machine
    // delaying the waiting thread cannot let them finish before the cancel reaches them.
    EXPECT_FALSE(RunWorkers(100000, 100000));
    EXPECT_EQ(CurrentResult(), kHostUserCanceledErr);
    EXPECT_LT(CurrentProgressStep(), 100u);
    EXPECT_TRUE(recorder.LogContains("DisplayImageEditorProgressBar returned false in "
                                     "DisplayCurrentImageEditorProgress_APC(), *gResult set to "
                                     "-128."));
    // Steps queued after the cancel are shown at the next alertable wait; none changes the result.
    platform::Event *never = platform::CreateEvent(true, false);
    while (platform::WaitForSingleObject(platform::AsWaitable(never), 0, true) ==
           platform::WAIT_IO_COMPLETION) {
    }
    platform::CloseHandle(platform::AsWaitable(never));
    EXPECT_EQ(CurrentResult(), kHostUserCanceledErr);
}

}  // namespace
