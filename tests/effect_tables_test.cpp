/*
 * Checks the precomputed angle tables, the secondary spike table, the rainbow divisor, the falloff
 * caches and the painting loop's rounding against exact expected values. Angles are indexed in
 * tenths of a degree, so 900 is a quarter turn and 3600 a full one. The cache tests show that a
 * slot holds one key at a time, and that concurrent writers of different keys never hand back
 * another key's value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "effects/effect_state.h"
#include "effects/effect_tables.h"
#include "effects/falloff_caches.h"
#include "effects/fraction_math.h"

namespace {

TEST(EffectTables, SineAndRainbowFollowTheirHalfCircleSymmetry) {
    const double *SineTable = AngleTables().SineTable;
    const uint32_t *RainbowTable = AngleTables().RainbowTable;
    EXPECT_EQ(SineTable[0], 0.0);
    EXPECT_DOUBLE_EQ(SineTable[900], 1.0);
    EXPECT_DOUBLE_EQ(SineTable[300], 0.5);
    // Exact equality, not a tolerance: the second half of the table must be the bit-exact negation
    // of the first, e.g. SineTable[2100] == -SineTable[300] == -0.5.
    for (int j = 0; j < 1800; ++j) EXPECT_EQ(SineTable[j + 1800], -SineTable[j]);
    EXPECT_DOUBLE_EQ(CosineOf(0), 1.0);
    // Angles outside 0..3599 wrap by a full turn: -900 reads entry 2700 and 3600 + 450 reads entry
    // 450.
    EXPECT_EQ(SineOf(-900), SineTable[2700]);
    EXPECT_EQ(SineOf(3600 + 450), SineTable[450]);

    // The rainbow entries follow (1 + sine) times 2147483647, rounded: 0 at 2700 where the sine is
    // -1, twice the scale (0xFFFFFFFE) at 900, the scale itself at 0, and 1.5 times the scale at
    // 300 where the sine is 0.5.
    EXPECT_EQ(RainbowTable[0], 2147483647u);
    EXPECT_EQ(RainbowTable[900], 0xFFFFFFFEu);
    EXPECT_EQ(RainbowTable[2700], 0u);
    EXPECT_EQ(RainbowTable[300], uint32_t(std::llround(1.5 * 2147483647.0)));
}

TEST(EffectTables, SecondarySpikesRiseAroundTheCircle) {
    EXPECT_EQ(SecondarySpikeTable.front().offset, 40);
    EXPECT_EQ(SecondarySpikeTable.front().percent, 32);
    EXPECT_EQ(SecondarySpikeTable.back().offset, 3584);
    EXPECT_EQ(SecondarySpikeTable.back().percent, 20);
    for (size_t i = 1; i < SecondarySpikeTable.size(); ++i)
        EXPECT_LT(SecondarySpikeTable[i - 1].offset, SecondarySpikeTable[i].offset);
}

TEST(EffectTables, RainbowDivisorNeverDropsBelowOne) {
    // The expected values are 101 minus the argument, clamped to at least 1: 50 gives 51, 100 and
    // above give 1, and -100 gives 201.
    EXPECT_EQ(RainbowDivisor(0), 101);
    EXPECT_EQ(RainbowDivisor(50), 51);
    EXPECT_EQ(RainbowDivisor(100), 1);
    EXPECT_EQ(RainbowDivisor(101), 1);
    EXPECT_EQ(RainbowDivisor(32767), 1);
    EXPECT_EQ(RainbowDivisor(-100), 201);
}

TEST(FalloffCache, ReadsOnlyTheKeyThatWasStored) {
    FalloffCache<16> cache;
    uint32_t value = 7;
    EXPECT_FALSE(cache.Read(3, 50, &value));
    cache.Write(3, 50, 0xFFFFFFFE);
    ASSERT_TRUE(cache.Read(3, 50, &value));
    EXPECT_EQ(value, 0xFFFFFFFEu);
    // The preview bit makes a different key, so the value stored under 50 is not found under it.
    EXPECT_FALSE(cache.Read(3, 50 | kPreviewCacheKeyBit, &value));
    // Another key written to the same slot replaces the entry, so key 50 no longer reads there.
    cache.Write(3, 51, 12);
    EXPECT_FALSE(cache.Read(3, 50, &value));
}

// Writers of different keys race on the same slots; every value read must belong to its key.
TEST(FalloffCache, ConcurrentKeysNeverMix) {
    // Static, so the thread lambdas reach it without capturing it.
    static FalloffCache<64> cache;
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (uint32_t key = 1; key <= 4; ++key) {
        threads.emplace_back([key, &mismatches] {
            for (int round = 0; round < 20000; ++round) {
                const size_t index = size_t(round) % 64;
                uint32_t value = 0;
                // Each thread writes key * 1000 + index, e.g. 3005 for key 3 at slot 5; a
                // successful read must return exactly that for its own key, whatever the other
                // threads wrote in between.
                if (cache.Read(index, key, &value) && value != key * 1000 + index) ++mismatches;
                cache.Write(index, key, uint32_t(key * 1000 + index));
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

namespace {

// The painting loop's rounding must agree with llround: at and around every half, across the
// binades the fraction products reach, and on a spread of ordinary values.
TEST(FractionRounding, AgreesWithLlroundAroundEveryHalf) {
    // whole runs 0, 1, 4, 13, 40, ... (times three plus one) up to 2^40; for each, the exact half,
    // the doubles on either side of it, the whole number, the double just above it and the double
    // just below the next whole are compared.
    for (int64_t whole = 0; whole < (int64_t(1) << 40); whole = whole * 3 + 1) {
        const double half = double(whole) + 0.5;
        for (double x : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300), double(whole),
                         std::nextafter(double(whole), 1e300), std::nextafter(double(whole) + 1.0, 0.0)}) {
            if (x < 0) continue;
            ASSERT_EQ(RoundNonNegative(x), uint64_t(std::llround(x))) << x;
        }
    }
    uint64_t state = 7;
    for (int i = 0; i < 100000; ++i) {
        // A 64-bit linear congruential step, so the values are the same on every run.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 44 bits scaled by 2^-12 give values below 2^32 with twelve fractional bits, so
        // exact halves occur: a shifted state of 6144 gives 1.5.
        const double x = double(state >> 20) * 0x1p-12;
        ASSERT_EQ(RoundNonNegative(x), uint64_t(std::llround(x))) << x;
    }
}

}  // namespace
