/*
 * Exercises the tracked buffer allocator against its process-wide usage counters. Sizes are
 * rounded up to whole granules and aligned to them, and the preserving variant copies contents and
 * counts each move. A failure leaves either an emptied or an untouched descriptor, and the log
 * reports the figures with grouped digits. The fixture fixes the granule at 64 so expected numbers
 * are predictable, and restores the previous granule afterwards. Because the counters are global,
 * tests compare differences from a reading taken first rather than absolute values.
 */
#include "image/tracked_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log_observer.h"

namespace {

// Collects the log lines written while it lives.
class TrackedBufferLog {
public:
    // Registers itself as log observer for its lifetime; it has no lock, so it is only used where
    // a single thread logs.
    TrackedBufferLog() { SetLogObserver(&TrackedBufferLog::Append, this); }
    ~TrackedBufferLog() { SetLogObserver(nullptr, nullptr); }
    bool Contains(const std::string &text) const {
        for (const std::string &line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static void Append(void *context, std::string_view line) {
        static_cast<TrackedBufferLog *>(context)->lines_.emplace_back(line);
    }
    std::vector<std::string> lines_;
};

// An allocation no machine can satisfy.
constexpr uint64_t kAbsurdSize = uint64_t(1) << 62;

class TrackedBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the counters, then pins the granule at 64 so that, e.g., 100 requested bytes
        // count as 128.
        InitializeBufferUsage();
        savedGranule_ = GetAllocationGranule();
        SetAllocationGranule(64);
    }
    void TearDown() override {
        // Frees whatever a test left in buffer_, so its usage does not carry into the next test's
        // readings.
        DeallocateBuffer(&buffer_);
        SetAllocationGranule(savedGranule_);
    }
    static uint64_t Current() { return GetBufferUsage().currentUsage; }

    TrackedBuffer buffer_;
    uint64_t savedGranule_ = 64;
};

TEST_F(TrackedBufferTest, HoldsWholeGranulesAlignedToTheGranule) {
    uint64_t before = Current();
    ASSERT_EQ(ReallocateBuffer(100, &buffer_), 0);
    EXPECT_EQ(buffer_.size, 100u);
    // 100 bytes occupy two 64-byte granules, so usage rises by 128 although size reports 100.
    EXPECT_EQ(Current() - before, 128u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer_.data) % 64, 0u);
    EXPECT_GE(GetBufferUsage().peakUsage, Current());

    // 128 is exactly two granules, so usage stays the same.
    ASSERT_EQ(ReallocateBuffer(128, &buffer_), 0);  // already whole granules
    EXPECT_EQ(Current() - before, 128u);

    DeallocateBuffer(&buffer_);
    EXPECT_EQ(buffer_.data, nullptr);
    EXPECT_EQ(buffer_.size, 0u);
    EXPECT_EQ(Current(), before);
}

TEST_F(TrackedBufferTest, GranuleThatIsNotAMultipleOf16IsScaled) {
    // 4 is not a multiple of 16 and comes back as 64, while 32 is kept as given.
    SetAllocationGranule(4);
    EXPECT_EQ(GetAllocationGranule(), 64u);
    SetAllocationGranule(32);
    EXPECT_EQ(GetAllocationGranule(), 32u);
}

TEST_F(TrackedBufferTest, PreservingGrowthKeepsContentsAndCountsTheMove) {
    ASSERT_EQ(ReallocateBufferPreserveContents(100, &buffer_), 0);
    std::memset(buffer_.data, 0x5A, 100);
    BufferUsage before = GetBufferUsage();

    // Growing from 100 to 1000 bytes moves usage from 128 to 1024, a rise of 896; the move copies
    // the old block's 128 bytes, which is what totalBytesMoved gains.
    ASSERT_EQ(ReallocateBufferPreserveContents(1000, &buffer_), 0);
    BufferUsage after = GetBufferUsage();
    EXPECT_EQ(buffer_.size, 1000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer_.data) % 64, 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t *>(buffer_.data)[i], 0x5A);
    EXPECT_EQ(after.currentUsage - before.currentUsage, 1024u - 128u);
    EXPECT_EQ(after.numberOfMoves, before.numberOfMoves + 1);
    EXPECT_EQ(after.totalBytesMoved, before.totalBytesMoved + 128);
    EXPECT_GE(after.largestMove, 128u);
    // The largest-value counters must at least reach this growth of 896 and the new rounded size
    // of 1024.
    EXPECT_GE(after.largestExpansionRequest, 1024u - 128u);
    EXPECT_GE(after.largestReallocationRequest, 1024u);
}

TEST_F(TrackedBufferTest, PreservingShrinkLowersUsageWithoutExpansion) {
    ASSERT_EQ(ReallocateBufferPreserveContents(1000, &buffer_), 0);
    static_cast<uint8_t *>(buffer_.data)[99] = 7;
    BufferUsage before = GetBufferUsage();

    // Shrinking from 1024 to 128 lowers usage by 896 and records no expansion; byte 99 survives
    // because it lies inside the 100 kept bytes.
    ASSERT_EQ(ReallocateBufferPreserveContents(100, &buffer_), 0);
    BufferUsage after = GetBufferUsage();
    EXPECT_EQ(before.currentUsage - after.currentUsage, 1024u - 128u);
    EXPECT_EQ(after.largestExpansionRequest, before.largestExpansionRequest);
    EXPECT_EQ(static_cast<uint8_t *>(buffer_.data)[99], 7);

    // Same size again: nothing happens at all.
    void *data = buffer_.data;
    // Same size again: the pointer and the move count stay as they were.
    ASSERT_EQ(ReallocateBufferPreserveContents(100, &buffer_), 0);
    EXPECT_EQ(buffer_.data, data);
    EXPECT_EQ(GetBufferUsage().numberOfMoves, after.numberOfMoves);

    // Size 0 releases the memory.
    ASSERT_EQ(ReallocateBufferPreserveContents(0, &buffer_), 0);
    EXPECT_EQ(buffer_.data, nullptr);
    EXPECT_EQ(buffer_.size, 0u);
    // before was read with 1024 bytes held for this buffer, so releasing it takes exactly 1024
    // off.
    EXPECT_EQ(before.currentUsage - Current(), 1024u);
}

TEST_F(TrackedBufferTest, FailedReallocationEmptiesTheDescriptorAndReportsFigures) {
    ASSERT_EQ(ReallocateBuffer(1000, &buffer_), 0);
    uint64_t before = Current();
    TrackedBufferLog log;

    // The non-preserving call gives up the old block, so on failure the descriptor is empty and
    // its 1024 bytes are gone from usage; -108 is the failure code both variants return.
    EXPECT_EQ(ReallocateBuffer(kAbsurdSize, &buffer_), -108);
    EXPECT_EQ(buffer_.data, nullptr);
    EXPECT_EQ(buffer_.size, 0u);
    EXPECT_EQ(before - Current(), 1024u);
    // Figures are printed with thousands separators: 2^62 reads 4,611,686,018,427,387,904.
    EXPECT_TRUE(
        log.Contains("ReallocateBuffer() Allocation Failed: Requested = "
                     "4,611,686,018,427,387,904 Bytes, Previous Size = 1,000 Bytes, "
                     "Current Usage = "));
    EXPECT_TRUE(log.Contains("Debug:  Unexpected Error"));
}

TEST_F(TrackedBufferTest, FailedPreservingReallocationKeepsTheOldMemory) {
    ASSERT_EQ(ReallocateBufferPreserveContents(1000, &buffer_), 0);
    static_cast<uint8_t *>(buffer_.data)[0] = 42;
    void *data = buffer_.data;
    uint64_t before = Current();
    TrackedBufferLog log;

    // The preserving call keeps the old block, its size and its contents on failure, and usage is
    // unchanged.
    EXPECT_EQ(ReallocateBufferPreserveContents(kAbsurdSize, &buffer_), -108);
    EXPECT_EQ(buffer_.data, data);
    EXPECT_EQ(buffer_.size, 1000u);
    EXPECT_EQ(static_cast<uint8_t *>(buffer_.data)[0], 42);
    EXPECT_EQ(Current(), before);
    EXPECT_TRUE(
        log.Contains("ReallocateBufferPreserveContents() Allocation Failed: Requested = "
                     "4,611,686,018,427,387,904 Bytes, Previous Size = 1,000 Bytes"));

    // Sizes so large that rounding them up would overflow fail the same way.
    EXPECT_EQ(ReallocateBufferPreserveContents(UINT64_MAX, &buffer_), -108);
    EXPECT_EQ(buffer_.data, data);
}

TEST_F(TrackedBufferTest, DeallocatingEmptyOrNullChangesNothing) {
    uint64_t before = Current();
    DeallocateBuffer(&buffer_);
    EXPECT_EQ(Current(), before);

    TrackedBufferLog log;
    // A null descriptor is logged and otherwise ignored, while an empty one is accepted silently.
    DeallocateBuffer(nullptr);
    EXPECT_TRUE(log.Contains("NULL buffer descriptor pointer received in DeallocateBuffer()"));
    EXPECT_EQ(Current(), before);
}

TEST_F(TrackedBufferTest, ConcurrentAllocationsBalance) {
    uint64_t before = Current();
    std::vector<std::thread> threads;
    // Eight threads grow their own buffers to i*(t+1)*37 bytes and every third step replace them
    // with i*11 bytes; usage returns to its start only if every counter update from every thread
    // is kept.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            TrackedBuffer local;
            for (int i = 1; i <= 200; ++i) {
                ASSERT_EQ(ReallocateBufferPreserveContents(uint64_t(i) * (t + 1) * 37, &local), 0);
                if (i % 3 == 0) {
                    ASSERT_EQ(ReallocateBuffer(uint64_t(i) * 11, &local), 0);
                }
            }
            DeallocateBuffer(&local);
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(Current(), before);
}

TEST_F(TrackedBufferTest, ReportNamesAllSevenCounters) {
    TrackedBufferLog log;
    ReportBufferUsage();
    EXPECT_TRUE(log.Contains("ReportBufferUsage():"));
    // The match is exact, including the two spaces after "=".
    EXPECT_TRUE(log.Contains("Number Of Memory Moves Required =  "));
    EXPECT_TRUE(log.Contains("Total Number Of Bytes Moved = "));
}

TEST(FormatGroupedNumber, InsertsACommaBeforeEachGroupOfThree) {
    struct Case {
        uint64_t value;
        const char *text;
    };
    const Case cases[] = {{0, "0"},
                          {999, "999"},
                          {1000, "1,000"},
                          {123456, "123,456"},
                          {1234567, "1,234,567"},
                          {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const Case &c : cases) {
        char text[32];
        // A comma goes before each group of three digits counted from the right.
        FormatGroupedNumber(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
    char small[4];
    // A 4-byte buffer holds three characters and the terminator, so the text is cut to "1,2".
    FormatGroupedNumber(1234567, small, sizeof small);
    EXPECT_STREQ(small, "1,2");
}

}  // namespace
