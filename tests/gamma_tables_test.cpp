/*
 * Tests the cached gamma lookup tables, the fixed conversion tables, half-float conversion and the
 * gamma estimate read from Little CMS profiles. SetUp initializes buffer accounting and the tables
 * and then releases them, and TearDown releases again, so every gamma-table test starts from an
 * empty cache and can measure growth through GetBufferUsage. Profile tests build real profiles,
 * register them through Keep, and close them only after the profile gamma cache is emptied. Two
 * tests run eight threads against one gamma or one profile and require identical answers.
 */
#include "image/gamma_tables.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "image/profile_gamma.h"
#include "image/tracked_buffer.h"

namespace {

// Bytes held by one gamma set: five tables of whole granules.
constexpr uint64_t kGammaSetBytes = 1024 + 262144 + 65536 + 131072 + 131072;

class GammaTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeBufferUsage();
        InitializeGammaTables();
        ReleaseGammaTables();
    }
    void TearDown() override { ReleaseGammaTables(); }
};

TEST_F(GammaTablesTest, TablesFollowThePowerLawAndReachFullScale) {
    GammaTables t;
    ASSERT_TRUE(GetGammaTables(2.2, &t));
    EXPECT_EQ(t.gamma, 2.2);
    // Decode tables give 24-bit fixed point, so full scale is 0xFFFFFF; encode tables are indexed
    // by a 16-bit value and give 8-bit, 16-bit or half output, 0x3C00 being the half for 1.0.
    EXPECT_EQ(t.decode8[0], 0);
    EXPECT_EQ(t.decode8[255], 0xFFFFFF);
    EXPECT_EQ(t.decode16[65535], 0xFFFFFF);
    EXPECT_EQ(t.encode8[65535], 255);
    EXPECT_EQ(t.encode16[65535], 65535);
    EXPECT_EQ(t.encodeHalf[65535], 0x3C00);
    // Entries round by adding 0.5 before truncating; for index 128, (128/255)^2.2 is about 0.2195,
    // so the entry is about 0.2195 × 16777215.
    EXPECT_EQ(t.decode8[128], int32_t(std::pow(128 / 255.0, 2.2) * 0xFFFFFF + 0.5));
    EXPECT_EQ(t.decode16[1000], int32_t(std::pow(1000 / 65535.0, 2.2) * 0xFFFFFF + 0.5));
    EXPECT_EQ(t.encode8[32768], uint8_t(std::pow(32768 / 65535.0, 1 / 2.2) * 255 + 0.5));
    EXPECT_EQ(t.encode16[100], uint16_t(std::pow(100 / 65535.0, 1 / 2.2) * 65535 + 0.5));
    EXPECT_EQ(t.encodeHalf[32768], FloatToHalf(float(std::pow(32768 / 65535.0, 1 / 2.2))));
    // Both 16-bit tables must never decrease, so brighter input never comes out darker.
    for (int j = 1; j < 65536; ++j) {
        ASSERT_GE(t.decode16[j], t.decode16[j - 1]) << j;
        ASSERT_GE(t.encode16[j], t.encode16[j - 1]) << j;
    }
}

TEST_F(GammaTablesTest, GammaOneIsTheLinearRampAndIdentity) {
    GammaTables t;
    ASSERT_TRUE(GetGammaTables(1.0, &t));
    for (int j = 0; j < 65536; ++j) {
        // At gamma 1 each 16-bit step is about 256.004 in 24-bit units: index 1 gives 256.004 +
        // 0.5, truncated to 256.
        ASSERT_EQ(t.decode16[j], int32_t(j / 65535.0 * 0xFFFFFF + 0.5)) << j;
        ASSERT_EQ(t.encode16[j], j) << j;
    }
    // Index j × 257 is the 16-bit form of 8-bit j, since 255 × 257 = 65535, so the 8-bit encode
    // must give back j.
    for (int j = 0; j < 256; ++j) ASSERT_EQ(t.encode8[j * 257], j) << j;
}

TEST_F(GammaTablesTest, SecondRequestReturnsTheSameSetWithoutNewMemory) {
    GammaTables first, second;
    uint64_t before = GetBufferUsage().currentUsage;
    ASSERT_TRUE(GetGammaTables(2.2, &first));
    uint64_t afterFirst = GetBufferUsage().currentUsage;
    ASSERT_TRUE(GetGammaTables(2.2, &second));
    // The first request adds one set, 590848 bytes; the second finds it cached and adds nothing.
    EXPECT_EQ(afterFirst - before, kGammaSetBytes);
    EXPECT_EQ(GetBufferUsage().currentUsage, afterFirst);
    EXPECT_EQ(first.decode8, second.decode8);
    EXPECT_EQ(first.decode16, second.decode16);
    EXPECT_EQ(first.encode8, second.encode8);
    EXPECT_EQ(first.encode16, second.encode16);
    EXPECT_EQ(first.encodeHalf, second.encodeHalf);

    // Releasing frees every cached set, so usage returns to where the test began.
    ReleaseGammaTables();
    EXPECT_EQ(GetBufferUsage().currentUsage, before);
}

TEST_F(GammaTablesTest, FullCacheAnswersWithTheNearestGamma) {
    // Thirty-two gammas, 1.0 to 2.55 in steps of 0.05, fill the cache.
    for (int i = 0; i < 32; ++i) {
        GammaTables t;
        ASSERT_TRUE(GetGammaTables(1.0 + 0.05 * i, &t));
    }
    uint64_t full = GetBufferUsage().currentUsage;
    struct Case {
        double asked, answered;
    };
    // Each request gets the nearest cached gamma: 5.0 gets 2.55, 0.2 gets 1.0, and 1.51 gets 1.50,
    // which is 0.01 away against 0.04 for 1.55.
    const Case cases[] = {{5.0, 1.0 + 0.05 * 31}, {0.2, 1.0}, {1.51, 1.0 + 0.05 * 10}};
    for (const Case &c : cases) {
        GammaTables t;
        ASSERT_TRUE(GetGammaTables(c.asked, &t));
        EXPECT_EQ(t.gamma, c.answered) << c.asked;
    }
    // None of these answers builds a new set.
    EXPECT_EQ(GetBufferUsage().currentUsage, full);
}

TEST_F(GammaTablesTest, ConcurrentRequestsShareOneSet) {
    std::vector<GammaTables> results(8);
    std::vector<std::thread> threads;
    for (GammaTables &result : results)
        threads.emplace_back([&result] { GetGammaTables(1.8, &result); });
    for (std::thread &thread : threads) thread.join();
    for (const GammaTables &result : results) {
        EXPECT_EQ(result.decode16, results[0].decode16);
        EXPECT_EQ(result.encodeHalf, results[0].encodeHalf);
    }
}

TEST(FixedTables, FractionsAndScalesReachTheirEnds) {
    const FixedTables &t = GetFixedTables();
    EXPECT_EQ(t.fraction8[0], 0u);
    EXPECT_EQ(t.fraction8[1], 16843009u);  // 4294967294 / 255, rounded
    EXPECT_EQ(t.fraction8[255], 0xFFFFFFFEu);
    // 4294967294 / 65535 is 65536.99998, which rounds to 65537.
    EXPECT_EQ(t.fraction16[1], 65537u);
    EXPECT_EQ(t.fraction16[65535], 0xFFFFFFFEu);
    EXPECT_EQ(t.to8[0], 0);
    // One 8-bit step is 257 in 16 bits, so the rounding boundary of to8 falls at 128.5, between
    // 128 and 129.
    EXPECT_EQ(t.to8[128], 0);
    EXPECT_EQ(t.to8[129], 1);
    EXPECT_EQ(t.to8[65535], 255);
    EXPECT_EQ(t.toHalf[0], 0);
    EXPECT_EQ(t.toHalf[65535], 0x3C00);
    // Shifting a fraction right by 16 gives a 16-bit value that must round back to j; for j = 1,
    // 16843009 >> 16 is 257, which to8 maps to 1.
    for (int j = 0; j < 256; ++j) ASSERT_EQ(t.to8[t.fraction8[j] >> 16], j) << j;
}

TEST(HalfFloat, KnownValuesBothWays) {
    struct Case {
        float value;
        uint16_t half;
    };
    const Case exact[] = {{0.0f, 0x0000},     {-0.0f, 0x8000},    {1.0f, 0x3C00},
                          {0.5f, 0x3800},     {-2.0f, 0xC000},    {65504.0f, 0x7BFF},
                          {0x1p-24f, 0x0001}, {0x1p-14f, 0x0400}, {INFINITY, 0x7C00},
                          {-INFINITY, 0xFC00}};
    // Each value is exact in half precision, so both directions must match; 0x1p-24 is the
    // smallest subnormal half, 0x1p-14 the smallest normal and 65504 the largest finite.
    for (const Case &c : exact) {
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
        EXPECT_EQ(HalfToFloat(c.half), c.value) << c.half;
    }
    EXPECT_EQ(FloatToHalf(1.0f / 3.0f), 0x3555);  // truncated, not rounded up
    EXPECT_EQ(FloatToHalf(1e6f), 0x7C00);         // overflow becomes infinity
    EXPECT_EQ(FloatToHalf(1e-9f), 0x0000);        // underflow becomes zero
    // 0x7E00 has every exponent bit set and a nonzero fraction, so it is a NaN.
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
}

TEST(HalfFloat, EveryFiniteHalfSurvivesARoundTrip) {
    // Every finite half pattern, subnormals and both zeros included, must survive half to float to
    // half unchanged.
    for (uint32_t h = 0; h < 65536; ++h) {
        if ((h & 0x7C00) == 0x7C00) continue;  // infinities and NaNs
        ASSERT_EQ(FloatToHalf(HalfToFloat(uint16_t(h))), h) << std::hex << h;
    }
}

// ---- Profile gamma estimates, on real Little CMS profiles.

cmsHPROFILE GammaRgbProfile(double gamma) {
    // Builds an RGB profile whose three channels share one pure power curve; the caller owns the
    // returned handle, and the local curve is freed once the profile exists.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

cmsHPROFILE GammaGrayProfile(double gamma) {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return profile;
}

// Gamma 2.2 for green and blue, `red` for red.
cmsHPROFILE RgbProfileWithRedGamma(double red) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve *redCurve = cmsBuildGamma(nullptr, red);
    cmsToneCurve *other = cmsBuildGamma(nullptr, 2.2);
    // Green gets the 2.2 curve, so a broken red curve leaves the green estimate intact.
    cmsToneCurve *curves[3] = {redCurve, other, other};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(redCurve);
    cmsFreeToneCurve(other);
    return profile;
}

class ProfileGammaTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The cache is keyed by handle: empty it before the handles are closed.
        ReleaseProfileGammaCache();
        for (cmsHPROFILE profile : profiles_) cmsCloseProfile(profile);
    }
    // Records the handle for TearDown to close and returns it, so a profile can be made and kept
    // in one expression.
    cmsHPROFILE Keep(cmsHPROFILE profile) {
        profiles_.push_back(profile);
        return profile;
    }
    std::vector<cmsHPROFILE> profiles_;
};

TEST_F(ProfileGammaTest, ReadsTheGreenOrGrayToneCurve) {
    // RGB profiles are judged by their green curve and gray profiles by their gray one, within
    // 0.01 of the power each was built with.
    EXPECT_NEAR(EstimateProfileGamma(Keep(GammaRgbProfile(1.8))), 1.8, 0.01);
    EXPECT_NEAR(EstimateProfileGamma(Keep(GammaGrayProfile(1.0))), 1.0, 0.01);
    EXPECT_NEAR(EstimateProfileGamma(Keep(GammaGrayProfile(2.6))), 2.6, 0.01);
    double srgb = EstimateProfileGamma(Keep(cmsCreate_sRGBProfile()));
    // The sRGB curve is not a pure power law; its estimate must lie within 0.1 of 2.2 and round to
    // 2.2 at steps of 0.05.
    EXPECT_NEAR(srgb, 2.2, 0.1);
    EXPECT_DOUBLE_EQ(std::round(srgb * 20) / 20, 2.2);
}

TEST_F(ProfileGammaTest, ProfileWithoutToneCurveCountsAs22) {
    // A Lab profile has no tone curve to read, so the estimate falls back to exactly 2.2.
    EXPECT_EQ(EstimateProfileGamma(Keep(cmsCreateLab4Profile(nullptr))), 2.2);
}

// A damaged curve can estimate near 0, which would decode every image to white, or far above any
// encoding in use: such a curve counts as 2.2 and the profile is reported as implausible.
TEST_F(ProfileGammaTest, ImplausibleToneCurvesCountAs22) {
    struct Case {
        cmsHPROFILE profile;
        bool plausible;
    };
    const Case cases[] = {
        {Keep(GammaRgbProfile(0.0016)), false}, {Keep(GammaGrayProfile(0.02)), false},
        {Keep(GammaRgbProfile(9.0)), false},    {Keep(GammaGrayProfile(1.0)), true},
        {Keep(GammaRgbProfile(2.6)), true},     {Keep(cmsCreate_sRGBProfile()), true},
        {Keep(cmsCreateLab4Profile(nullptr)), true},  // no curve: nothing to distrust
        // Curves whose gamma cannot be estimated at all: constant white, or black to the end.
        {Keep(GammaRgbProfile(0.0)), false},    {Keep(GammaGrayProfile(1e6)), false},
        // One degenerate channel beside a good green one.
        {Keep(RgbProfileWithRedGamma(0.0)), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HasPlausibleToneCurve(c.profile), c.plausible);
        const double gamma = EstimateProfileGamma(c.profile);
        // Whatever the curve, the estimate stays between kMinimumProfileGamma and
        // kMaximumProfileGamma.
        EXPECT_TRUE(gamma >= kMinimumProfileGamma && gamma <= kMaximumProfileGamma) << gamma;
        // (The one bad red curve leaves the estimate to the good green one, also 2.2.)
        if (!c.plausible) {
            EXPECT_NEAR(gamma, 2.2, 1e-3);
        }
    }
}

TEST_F(ProfileGammaTest, ConcurrentReadersAgree) {
    cmsHPROFILE profile = Keep(GammaRgbProfile(2.4));
    std::vector<double> results(8);
    std::vector<std::thread> threads;
    for (double &result : results)
        threads.emplace_back([&result, profile] { result = EstimateProfileGamma(profile); });
    for (std::thread &thread : threads) thread.join();
    for (double result : results) EXPECT_EQ(result, results[0]);
    EXPECT_NEAR(results[0], 2.4, 0.01);
}

}  // namespace
