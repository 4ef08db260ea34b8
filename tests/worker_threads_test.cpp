// Worker threads: the worker-count rule, processor counts from a topology tree, band division,
// and starting, waiting for (also alertably, with cancels) and destroying thread blocks.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/plugin_globals.h"
#include "platform/sync.h"
#include "platform/thread_identity.h"
#include "runtime/parallel_rows.h"
#include "runtime/worker_threads.h"
#include "test_support.h"

namespace {

TEST(WorkerThreads, CountRuleLeavesHyperThreadsHalfAndOneProcessorFree) {
    struct Case {
        uint32_t logical, cores, expected;
    };
    // Traced from the table: 16 logical processors on 8 cores give 12, and 8 on 4 give 6. Without
    // hyper-threads, 4 cores give 3, while 2 or 3 cores still give 2, and 0 and 0 still give 1.
    const Case cases[] = {{16, 8, 12}, {8, 4, 6}, {4, 4, 3}, {2, 2, 2}, {1, 1, 1}, {2, 1, 2},
                          {3, 3, 2},   {0, 0, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(WorkerThreadCountFor(c.logical, c.cores), c.expected)
            << c.logical << " logical on " << c.cores << " cores";
    // Whatever this machine reports, at least one worker is expected.
    EXPECT_GE(GetWorkerThreadCount(), 1u);
}

// A fake CPU directory: cpuN/topology with the files the counts are read from.
void WriteCpu(const std::filesystem::path &root, int cpu, int package, const char *siblings,
              const char *online = nullptr) {
    // Each processor is a cpuN directory with a topology subfolder. The online file is written
    // only when asked, and the test expects processors without it to be counted.
    const auto dir = root / ("cpu" + std::to_string(cpu));
    std::filesystem::create_directories(dir / "topology");
    std::ofstream(dir / "topology" / "physical_package_id") << package << "\n";
    std::ofstream(dir / "topology" / "thread_siblings_list") << siblings << "\n";
    if (online) std::ofstream(dir / "online") << online << "\n";
}

TEST(WorkerThreads, ProcessorCountsComeFromTheTopology) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("vexolite-cpus-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    // Two packages of two cores with two threads each, one processor offline, and noise.
    const char *siblings[] = {"0,4", "1,5", "2-3,6-7"};
    WriteCpu(root, 0, 0, siblings[0]);
    WriteCpu(root, 4, 0, siblings[0], "1");
    WriteCpu(root, 1, 0, siblings[1]);
    WriteCpu(root, 5, 0, siblings[1]);
    WriteCpu(root, 2, 1, siblings[2]);
    WriteCpu(root, 3, 1, siblings[2]);
    WriteCpu(root, 9, 1, "9", "0");
    // These directories do not match cpuN with a number, so they must not add to any count.
    std::filesystem::create_directories(root / "cpufreq");
    std::filesystem::create_directories(root / "cpuidle");

    uint32_t cores = 0, logical = 0, packages = 0;
    ASSERT_TRUE(ReadProcessorCounts(root.c_str(), &cores, &logical, &packages));
    EXPECT_EQ(cores, 3u);
    EXPECT_EQ(logical, 8u);
    EXPECT_EQ(packages, 2u);
    // Every output pointer may be null; the read still succeeds.
    EXPECT_TRUE(ReadProcessorCounts(root.c_str(), nullptr, nullptr, nullptr));
    std::filesystem::remove_all(root);
    // With the tree removed, the read must report failure.
    EXPECT_FALSE(ReadProcessorCounts(root.c_str(), &cores, &logical, &packages));

    // This machine: every online processor is counted once.
    ASSERT_TRUE(GetProcessorCounts(&cores, &logical, &packages));
    // On the real machine, the logical count must equal the number of online processors the C
    // library reports.
    EXPECT_EQ(long(logical), sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_GE(logical, cores);
    EXPECT_GE(cores, packages);
}

TEST(WorkerThreads, BandsCoverTheRowsWithTheRemainderInTheLast) {
    struct Case {
        int64_t top, bottom;
        uint64_t threads;
        std::vector<int64_t> heights;
    };
    // From the table: 5 rows with 6 threads give 5 one-row bands, never an empty band. 17 rows
    // over 8 threads give seven bands of 2 and a last band of 3, because 17 / 8 = 2 and the
    // remainder goes to the last band. An empty range gives no bands.
    const Case cases[] = {
        {0, 5, 6, {1, 1, 1, 1, 1}},
        {0, 17, 8, {2, 2, 2, 2, 2, 2, 2, 3}},
        {100, 200, std::min<uint64_t>(12, kMaxColorConversionBands), {12, 12, 12, 12, 12, 12, 12, 16}},
        {-4, 4, 1, {8}},
        {3, 3, 4, {}},
    };
    for (const Case &c : cases) {
        std::vector<RowBand> bands(c.threads);
        const uint64_t count = DivideIntoBands(c.top, c.bottom, c.threads, bands.data());
        ASSERT_EQ(count, c.heights.size()) << c.bottom - c.top << " rows, " << c.threads;
        // Bands must be contiguous: each one starts where the previous one ended, and the last
        // ends exactly at bottom.
        int64_t row = c.top;
        for (uint64_t i = 0; i < count; ++i) {
            EXPECT_EQ(bands[i].top, row);
            EXPECT_EQ(bands[i].bottom - bands[i].top, c.heights[i]);
            row = bands[i].bottom;
        }
        if (count) {
            EXPECT_EQ(row, c.bottom);
        }
    }
}

// Tasks that run until told to stop, counting how many are running.
std::atomic<int> running{0};

struct BandArguments {
    int64_t top, bottom;
    std::vector<int> *rows;
};

// Writes each row's index into its own slot. Bands do not overlap, so no two threads touch the
// same element.
uint32_t FillBandTask(void *argument) {
    auto *band = static_cast<BandArguments *>(argument);
    for (int64_t row = band->top; row < band->bottom; ++row) (*band->rows)[size_t(row)] = int(row);
    return 0;
}

// Polls every millisecond and returns only after the shared result becomes nonzero or the cancel
// flag is set; something must set one of them, or the thread runs forever.
uint32_t RunUntilStoppedTask(void *) {
    ++running;
    while (CurrentResult() == 0 && !WorkerCancelFlag())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --running;
    return 0;
}

class WorkerThreadsRun : public ::testing::Test {
protected:
    // Resets the result cell and cancel flag so that a stop signal left by one test does not end
    // the next test's threads at once.
    void SetUp() override {
        UseModuleResultCell();
        SetWorkerCancelFlag(false);
    }
    void TearDown() override {
        SetWorkerCancelFlag(false);
        UseModuleResultCell();
    }
    void DestroyAll() {
        for (ThreadBlock &block : blocks) EXPECT_TRUE(DestroyThread(&block));
    }
    std::vector<ThreadBlock> blocks;
};

TEST_F(WorkerThreadsRun, BandsAreFilledAndTheBlocksReleased) {
    std::vector<int> rows(37, -1);
    std::vector<RowBand> bands(4);
    // 37 rows over 4 bands; the count returned decides how many blocks are filled.
    const uint64_t count = DivideIntoBands(0, 37, 4, bands.data());
    blocks.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        // Allocated per block and handed to it; the test expects DestroyThread to leave
        // TaskArguments null afterwards.
        auto *arguments = static_cast<BandArguments *>(std::malloc(sizeof(BandArguments)));
        *arguments = {bands[i].top, bands[i].bottom, &rows};
        blocks[i].task = FillBandTask;
        blocks[i].TaskArguments = arguments;
        blocks[i].index = i;
    }
    ASSERT_TRUE(SpawnMultipleThreads(blocks.data(), count));
    // A successful spawn gives every block a nonzero thread id.
    for (const ThreadBlock &block : blocks) EXPECT_NE(block.threadId, 0u);
    EXPECT_TRUE(WaitForMultipleThreads(blocks.data(), count, false));
    // Waiting clears each block's handle.
    for (const ThreadBlock &block : blocks) EXPECT_EQ(block.threadHandle, nullptr);
    DestroyAll();
    for (const ThreadBlock &block : blocks) EXPECT_EQ(block.TaskArguments, nullptr);
    for (int row = 0; row < 37; ++row) EXPECT_EQ(rows[size_t(row)], row);

    // An array where no thread started is waited for at once.
    std::vector<ThreadBlock> none(3);
    // Default blocks were never started, so even an alertable wait returns true at once.
    EXPECT_TRUE(WaitForMultipleThreads(none.data(), none.size(), true));
}

TEST_F(WorkerThreadsRun, FailedStartLeavesTheRestUnstarted) {
    testing_support::ReportRecorder recorder;
    blocks.resize(3);
    blocks[0].task = RunUntilStoppedTask;
    // Spawning stops at the block without a task: block 0 is running, and block 2 is never
    // started.
    blocks[2].task = RunUntilStoppedTask;  // block 1 has no task: it cannot start
    EXPECT_FALSE(SpawnMultipleThreads(blocks.data(), blocks.size()));
    EXPECT_TRUE(recorder.LogContains("SpawnMultipleThreads() - Could not start thread 1 : Invalid argument."));
    EXPECT_NE(blocks[0].threadHandle, nullptr);
    EXPECT_EQ(blocks[2].threadHandle, nullptr);
    // Block 0 is still polling; a nonzero result is what lets it return so the wait below can
    // finish.
    SetResultIfNoError(kHostInternalErr);
    EXPECT_TRUE(WaitForMultipleThreads(blocks.data(), blocks.size(), false));
    DestroyAll();
    EXPECT_EQ(running.load(), 0);
}

// A cancel arrives as a queued call while the user-interface thread waits alertably: the wait
// gives up, the threads still run, and the plain wait that follows ends them all.
TEST_F(WorkerThreadsRun, CancelDuringAlertableWaitLeavesNoThreadRunning) {
    platform::EnableUserCallQueue();
    // Queued calls are aimed at this thread, the one that does the alertable wait.
    const uint32_t self = CurrentThreadId();
    // The two ways a cancel can arrive: a nonzero shared result or the worker cancel flag. Both
    // are tried in turn.
    const std::function<void()> cancels[] = {[] { SetResultIfNoError(kHostUserCanceledErr); },
                                             [] { SetWorkerCancelFlag(true); }};
    for (const auto &cancel : cancels) {
        // Called again on each pass so that the previous pass's cancel is cleared before new
        // threads start.
        SetUp();
        blocks.assign(4, ThreadBlock{});
        for (ThreadBlock &block : blocks) block.task = RunUntilStoppedTask;
        ASSERT_TRUE(SpawnMultipleThreads(blocks.data(), blocks.size()));
        // A progress-only call does not stop the wait; the cancel that follows does.
        std::thread reporter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // An empty queued call must not end the wait; only the cancel queued next may.
            platform::QueueUserCall(self, [] {});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            platform::QueueUserCall(self, cancel);
        });
        // The alertable wait gives up with false once the cancel runs, while the workers may still
        // be running.
        EXPECT_FALSE(WaitForMultipleThreads(blocks.data(), blocks.size(), true));
        reporter.join();
        EXPECT_TRUE(CurrentResult() != 0 || WorkerCancelFlag());
        // The plain wait then ends them all, because the cancel set the condition their loop
        // polls.
        EXPECT_TRUE(WaitForMultipleThreads(blocks.data(), blocks.size(), false));
        EXPECT_EQ(running.load(), 0);
        for (const ThreadBlock &block : blocks) EXPECT_EQ(block.threadHandle, nullptr);
        DestroyAll();
    }
}

TEST_F(WorkerThreadsRun, DestroyingARunningThreadStopsItAndWaits) {
    blocks.resize(1);
    blocks[0].task = RunUntilStoppedTask;
    blocks[0].TaskArguments = new int(5);
    // The arguments come from new, so a matching deleter is supplied; the test expects them
    // released, with TaskArguments left null.
    blocks[0].freeTaskArguments = [](void *argument) { delete static_cast<int *>(argument); };
    ASSERT_TRUE(SpawnMultipleThreads(blocks.data(), 1));
    while (running.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(DestroyThread(&blocks[0]));
    // Destroying the running thread is expected to set the result to kHostInternalErr, which is
    // what stops the task's loop.
    EXPECT_EQ(CurrentResult(), kHostInternalErr);
    EXPECT_EQ(running.load(), 0);
    EXPECT_EQ(blocks[0].threadHandle, nullptr);
    EXPECT_EQ(blocks[0].TaskArguments, nullptr);
}

}  // namespace

TEST(ParallelRowsFanOut, EveryRowRunsOnceInBandsOfTheRange) {
    struct Case {
        int64_t top, bottom;
        uint64_t maxBands;
    };
    // The cases include a negative top, a single row and an empty range, which must run no rows.
    for (const Case &c : {Case{0, 100, 4}, Case{-3, 2, 8}, Case{5, 6, 3}, Case{10, 10, 4}}) {
        // hits is indexed by y - top, so negative rows map from 0, and an empty range gets no
        // slots.
        std::vector<std::atomic<int>> hits(c.bottom > c.top ? c.bottom - c.top : 0);
        std::atomic<uint64_t> bands{0};
        const StepOutcome outcome = ParallelRows(
            c.top, c.bottom,
            [&](const RowBandTask &task) {
                ++bands;
                EXPECT_LT(task.index, task.count);
                // The counters are atomic because bands may run on different threads at once.
                for (int64_t y = task.rows.top; y < task.rows.bottom; ++y) ++hits[y - c.top];
            },
            {.maxBands = c.maxBands});
        EXPECT_EQ(outcome, StepOutcome::Done);
        EXPECT_LE(bands.load(), c.maxBands);
        // Every row is visited exactly once: a count of 0 means a gap, and 2 means bands
        // overlapped.
        for (const auto &h : hits) EXPECT_EQ(h.load(), 1) << c.top << ".." << c.bottom;
    }
}
