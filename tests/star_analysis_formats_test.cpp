// The light source table found in one small coloured field, stored in every source format, with
// and without colour management (a source in its own profile, or one already in the working
// space, whose codes the analysis reads where they are), with transparent, partly selected and
// unselected regions, at the document's origin or away from it. Each
// case's table is pinned by its entry count and a hash of its full listing, so that any change
// to how the analysis images are built or stored must leave every position, radius, brightness
// and colour as it was. (Float colour with a power curve is decoded through an interpolated
// curve, within a unit of the 24-bit scale: the weights of those cases changed in their last
// bits only, every position and diameter stayed. Full-size positions are rounded to the quarter
// pixel instead of truncated, after the centroid of the star's light: every case was pinned
// again then, with the same entry counts. Gray 8- and 16-bit sources in a profile were pinned
// again when gray transforms stopped pre-linearising their table, which had bent the toe of the
// tone curve: brightness moved by at most 0.04 %, every position and diameter stayed.)
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "color/color_management.h"
#include "image/gamma_tables.h"
#include "image/profile_gamma.h"
#include "color_test_support.h"
#include "detect/light_source_table.h"
#include "detect/star_analysis.h"
#include "host/plugin_globals.h"
#include "image/image.h"

namespace {

constexpr int32_t kWidth = 203, kHeight = 181;

struct FieldStar {
    double x, y, radius, level, red, green, blue;
};

// Coloured stars of several sizes, one inside each special region and one across the
// transparent stripe.
const std::vector<FieldStar> &FieldStars() {
    static const std::vector<FieldStar> stars = {
        {40.0, 40.0, 3.0, 0.8, 1.0, 0.9, 0.7},     {120.25, 50.5, 4.0, 0.6, 0.6, 0.8, 1.0},
        {60.75, 130.0, 2.5, 0.4, 1.0, 1.0, 1.0},   {150.5, 140.25, 3.5, 0.35, 1.0, 0.5, 0.3},
        {30.5, 150.75, 2.0, 0.5, 1.0, 1.0, 1.0},   {100.25, 90.5, 10.0, 0.9, 0.9, 0.95, 1.0},
        {97.0, 20.0, 2.5, 0.7, 1.0, 1.0, 1.0},     {185.0, 20.0, 3.0, 0.7, 1.0, 1.0, 1.0},
        {185.0, 165.0, 3.0, 0.5, 0.4, 0.7, 1.0},   {8.0, 95.0, 2.0, 0.45, 1.0, 0.8, 0.8},
    };
    return stars;
}

// Linear light of the field at a pixel, on the 24-bit scale.
void FieldColor(int32_t x, int32_t y, uint32_t rgb[3]) {
    uint64_t noise = uint64_t(y) * 7919u + uint64_t(x) * 104729u + 1;
    noise = noise * 6364136223846793005ull + 1442695040888963407ull;
    const double n = double(noise >> 40) / double(1 << 24) - 0.5;
    double level[3] = {0.05 + 0.004 * n, 0.052 + 0.004 * n, 0.055 + 0.004 * n};
    for (const FieldStar &s : FieldStars()) {
        const double d = std::hypot(x - s.x, y - s.y);
        if (d > 4 * s.radius + 4) continue;
        const double sigma = s.radius / 1.1774;
        const double v = s.level * std::exp(-d * d / (2 * sigma * sigma));
        level[0] += v * s.red;
        level[1] += v * s.green;
        level[2] += v * s.blue;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = uint32_t(std::clamp(level[c], 0.0, 1.0) * 16777215.0);
}

// Alpha and selection: a transparent stripe, a partly selected corner and an unselected one.
void FieldCoverage(int32_t x, int32_t y, uint32_t *alpha, uint32_t *mask) {
    *alpha = x >= 95 && x < 99 ? 0 : kFullFraction;
    if (x > 170 && y < 40)
        *mask = 0;
    else if (x < 50 && y > 120)
        *mask = 0x66666666;  // selected but not eligible
    else
        *mask = kFullFraction;
}

struct FormatCase {
    const char *name;
    uint32_t mode;
    bool colorManaged;
    bool withMask;
    int64_t count;
    uint64_t hash;
    bool inWorkingSpace = false;  // managed, the source in the working profile
    int32_t origin = 0;           // the document's top left corner
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

bool IsGray(uint32_t mode) {
    return mode == IMAGEMODE_GRAY8 || mode == IMAGEMODE_GRAY16 || mode == IMAGEMODE_GRAY32F;
}

cmsHPROFILE LinearProfileFor(uint32_t mode) {
    if (!IsGray(mode)) return color_testing::GammaRgbProfile(1.0, color_testing::kSrgbPrimaries);
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return profile;
}

class StarAnalysisFormatsTest : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        UseModuleResultCell();
        SetResult(0);
        gFilterRecord = nullptr;
        InitializeBufferUsage();
        InitializeGammaTables();
        if (GetParam().colorManaged) {
            ASSERT_TRUE(InitializeColorConversion(nullptr));
            if (GetParam().inWorkingSpace)
                imageProfile_ = IsGray(GetParam().mode) ? GetGrayWorkingProfile() : GetWorkingProfile();
            else
                imageProfile_ = profile_ = LinearProfileFor(GetParam().mode);
        }
    }
    void TearDown() override {
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
        if (GetParam().colorManaged) ReleaseColorConversion();
        if (profile_) cmsCloseProfile(profile_);
        ReleaseProfileGammaCache();
        ReleaseGammaTables();
    }
    void MakeField() {
        const FormatCase &c = GetParam();
        const int32_t o = c.origin;
        const ImageRect rect{o, o, o + kWidth, o + kHeight};
        ASSERT_TRUE(CreateImage(&image_, rect, rect, c.mode, imageProfile_, c.withMask, false));
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                uint32_t rgb[3];
                ImageSample s;
                FieldColor(x, y, rgb);
                FieldCoverage(x, y, &s.alpha, &s.mask);
                s.red = rgb[0];
                s.green = rgb[1];
                s.blue = rgb[2];
                image_.OutputImage(&image_, &s, o + x, o + y);
            }
    }
    Image image_;
    StarAnalysis analysis_;
    cmsHPROFILE profile_ = nullptr;       // made by the test
    cmsHPROFILE imageProfile_ = nullptr;  // the source's
};

TEST_P(StarAnalysisFormatsTest, TableIsThePinnedOne) {
    MakeField();
    ASSERT_TRUE(analysis_.StartLightSourceTableInitialization(&image_));
    analysis_.WaitForLightSourceTableInitialization();
    ASSERT_EQ(CurrentResult(), 0);
    const std::string dump = DumpLightSourceTable(analysis_.lightSourceTable);
    EXPECT_EQ(analysis_.lightSourceTable.count, GetParam().count) << dump;
    EXPECT_EQ(LightSourceTableHash(analysis_.lightSourceTable), GetParam().hash)
        << std::hex << "0x" << LightSourceTableHash(analysis_.lightSourceTable) << "\n" << dump;
}

const FormatCase kCases[] = {
    {"Gray8", IMAGEMODE_GRAY8, false, true, 7, 0xe5c093a14c7fb4f3},
    {"Rgb8", IMAGEMODE_RGB8, false, true, 7, 0x439df66ef3bb9177},
    {"Gray16", IMAGEMODE_GRAY16, false, true, 7, 0xaebd66b851033b8c},
    {"Rgb16", IMAGEMODE_RGB16, false, true, 7, 0x4db1b2ed3139a10c},
    {"Rgb16NoMaskPlane", IMAGEMODE_RGB16, false, false, 9, 0xc1c601277c061f5a},
    {"Gray32F", IMAGEMODE_GRAY32F, false, true, 7, 0x8027d4fb7843f2bd},
    {"Rgb32F", IMAGEMODE_RGB32F, false, true, 7, 0xcbde883be20af0b8},
    {"ManagedGray8", IMAGEMODE_GRAY8, true, true, 7, 0x5edc821634170563},
    {"ManagedRgb8", IMAGEMODE_RGB8, true, true, 7, 0x8962213da93998ca},
    {"ManagedGray16", IMAGEMODE_GRAY16, true, true, 7, 0x9d6ea21057ec3df8},
    {"ManagedRgb16", IMAGEMODE_RGB16, true, true, 7, 0xc4812cd3b1871a88},
    {"ManagedRgb16NoMaskPlane", IMAGEMODE_RGB16, true, false, 9, 0x2a8e9eedb789039f},
    {"ManagedGray32F", IMAGEMODE_GRAY32F, true, true, 7, 0x3bf10e64fd279e1b},
    {"ManagedRgb32F", IMAGEMODE_RGB32F, true, true, 7, 0xdf25100210d3d102},
    {"Rgb8AwayFromOrigin", IMAGEMODE_RGB8, false, true, 7, 0x72d83ef6ae7e6e6b, false, 37},
    {"WorkingSpaceGray8", IMAGEMODE_GRAY8, true, true, 7, 0x6ac58aafeef1226b, true},
    {"WorkingSpaceRgb8", IMAGEMODE_RGB8, true, true, 7, 0xc5f912649e8ac95f, true},
    {"WorkingSpaceGray16", IMAGEMODE_GRAY16, true, true, 7, 0x74ddad1cb2017e9a, true},
    {"WorkingSpaceRgb16", IMAGEMODE_RGB16, true, true, 7, 0x3f6207bacda35a40, true},
    {"WorkingSpaceRgb16NoMaskPlane", IMAGEMODE_RGB16, true, false, 9, 0x5fb4ed84a658b710, true, 37},
    {"WorkingSpaceRgb32F", IMAGEMODE_RGB32F, true, true, 7, 0x27317628277fb33f, true},
};

INSTANTIATE_TEST_SUITE_P(Formats, StarAnalysisFormatsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase> &param) { return param.param.name; });

}  // namespace
