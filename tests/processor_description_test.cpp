// The processor description written to the log and its two size-formatting rules.
#include <gtest/gtest.h>

#include "runtime/processor_description.h"
#include "test_support.h"

namespace {

// Exponents count bytes as 2^n, and the unit steps up every ten: exponent 21 is 2^(2·10+1), so it
// prints as 2 MB, and exponent 9 stays at 512 B because it is below 10. The largest entry, 64, is
// one past what a 64-bit value can hold.
TEST(ProcessorDescription, PowersOfTwoUseTheLargestUnitThatFits) {
    const std::pair<unsigned, const char *> cases[] = {
        {0, "1 B"},   {9, "512 B"},   {10, "1 KB"}, {12, "4 KB"}, {21, "2 MB"},
        {39, "512 GB"}, {48, "256 TB"}, {50, "1 PB"}, {63, "8 EB"}, {64, "16EB"},
    };
    for (const auto &[exponent, expected] : cases)
        EXPECT_EQ(FormatPowerOfTwoSize(exponent), expected) << "2^" << exponent;
}

// The unit is the largest one that the count reaches at least once. The amount shown may round:
// 1048575 bytes is 1023.999 KB, which prints as 1024 KB because it is still short of one MB.
TEST(ProcessorDescription, ByteCountsUseTheLargestUnitOfWhichTheyAreAtLeastOne) {
    const std::pair<uint64_t, const char *> cases[] = {
        {0, "0 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1 KB"},
        {32 * 1024, "32 KB"},
        {1024 * 1024 - 1, "1024 KB"},  // not yet one MB
        {3ull << 30, "3 GB"},
        {5ull << 40, "5 TB"},
        {1ull << 50, "1 PB"},
        {UINT64_MAX, "16 EB"},
    };
    for (const auto &[bytes, expected] : cases) EXPECT_EQ(FormatByteCount(bytes), expected) << bytes;
}

TEST(ProcessorDescription, IsOneTraceMessageAndGivesTheCacheLineSize) {
    testing_support::ReportRecorder recorder;
    const uint32_t lineSize = LogProcessorDescription();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_GE(lineSize, 16u);
    // A power of two has a single bit set, so x & (x - 1) clears it to zero: 64 & 63 is 0, but 48
    // & 47 is 32.
    EXPECT_EQ(lineSize & (lineSize - 1), 0u) << lineSize;
    EXPECT_TRUE(recorder.LogContains("  Vendor: "));
#endif
    // The register header must be logged on every platform, even where the vendor line and the
    // size checks are compiled out.
    EXPECT_TRUE(recorder.LogContains("Trace Message: Processor CPUID Register Values:\n"));
}

}  // namespace
