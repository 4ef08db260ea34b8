// The shared transform cache: reuse, the 32-entry limit, and formats adapted to gray profiles.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

#include "color/embedded_profile.h"
#include "color/transform_cache.h"
#include "color_test_support.h"
#include "test_support.h"

namespace {

using color_testing::ColorStateTest;
using color_testing::GammaRgbProfile;
using color_testing::kSrgbPrimaries;

constexpr uint32_t kGray8 = 0x30189, kGray16 = 0x3018A, kGrayFloat = 0x43018C;

class TransformCache : public ColorStateTest {};

TEST_F(TransformCache, SameKeyGivesTheSameTransformAndA33rdIsMadeButNotCached) {
    testing_support::ReportRecorder recorder;
    std::vector<cmsHPROFILE> targets;
    for (int i = 0; i < 33; ++i) targets.push_back(Keep(GammaRgbProfile(1.0 + 0.05 * i, kSrgbPrimaries)));

    std::vector<cmsHTRANSFORM> made;
    for (cmsHPROFILE target : targets) {
        if (made.size() == 32) {
            EXPECT_FALSE(recorder.LogContains("Transform cache table size exceeded."));
        }
        made.push_back(GetColorTransform(GetWorkingProfile(), TYPE_RGBA_16, target, TYPE_RGBA_16));
        ASSERT_NE(made.back(), nullptr);
    }
    EXPECT_TRUE(recorder.LogContains("Transform cache table size exceeded."));

    // The first 32 are found again; the 33rd is made anew each time.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(GetColorTransform(GetWorkingProfile(), TYPE_RGBA_16, targets[size_t(i)], TYPE_RGBA_16),
                  made[size_t(i)]);
    cmsHTRANSFORM again = GetColorTransform(GetWorkingProfile(), TYPE_RGBA_16, targets[32], TYPE_RGBA_16);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, made[32]);

    // The key is the formats as asked: another format is another entry, not the cached one.
    EXPECT_NE(GetColorTransform(GetWorkingProfile(), TYPE_RGBA_8, targets[0], TYPE_RGBA_8), made[0]);
}

TEST_F(TransformCache, TransformsCarryTheFixedIntentAndFlags) {
    cmsHTRANSFORM t = GetColorTransform(GetWorkingProfile(), TYPE_RGBA_16, GetLinearWorkingProfile(),
                                        TYPE_RGBA_16);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cmsGetTransformInputFormat(t), cmsUInt32Number(TYPE_RGBA_16));
    EXPECT_EQ(cmsGetTransformOutputFormat(t), cmsUInt32Number(TYPE_RGBA_16));
    EXPECT_EQ(kTransformFlags, 0x2410u | cmsFLAGS_NOCACHE);
}

// The toe of the gray tone curve (a linear start below 2 % of full scale) survives a transform:
// a pre-linearised table took 2 % to 0.65 % even from the gray profile to itself, and showed a
// dark 16-bit gray sky at half its sRGB code.
TEST_F(TransformCache, GrayTransformsKeepTheToeOfTheToneCurve) {
    cmsHPROFILE gray = GetGrayWorkingProfile(), srgb = GetWorkingProfile();
    cmsHPROFILE sameGray = Keep(OpenEmbeddedGrayProfile());
    cmsHTRANSFORM toItself = GetColorTransform(gray, TYPE_RGBA_16, sameGray, TYPE_RGBA_16);
    cmsHTRANSFORM toSrgb = GetColorTransform(gray, TYPE_RGBA_16, srgb, TYPE_RGB_16);
    cmsHTRANSFORM exact = cmsCreateTransform(gray, TYPE_GRAY_FLT, srgb, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_TRUE(toItself && toSrgb && exact);
    for (double level : {0.005, 0.01, 0.02, 0.05, 0.2}) {
        SCOPED_TRACE(level);
        const uint16_t in[4] = {uint16_t(std::lround(level * 65535)), 0, 0, 0};
        uint16_t same[4] = {}, shown[3] = {};
        cmsDoTransform(toItself, in, same, 1);
        cmsDoTransform(toSrgb, in, shown, 1);
        const float code = float(in[0]) / 65535.0f;
        float exactShown[3];
        cmsDoTransform(exact, &code, exactShown, 1);
        EXPECT_NEAR(same[0], in[0], 3);
        // Within the library's interpolation between its grid points; pre-linearised: 6 codes off.
        EXPECT_NEAR(shown[0] / 257.0, exactShown[0] * 255.0, 1.0) << "in 8-bit display codes";
    }
    cmsDeleteTransform(exact);
}

TEST_F(TransformCache, FormatsFollowTheColourSpaceOfTheirProfile) {
    cmsHPROFILE gray = GetGrayWorkingProfile(), rgb = GetWorkingProfile();
    struct Case {
        uint32_t asked;
        cmsHPROFILE profile;
        uint32_t expected;
    } cases[] = {
        {TYPE_RGBA_8, gray, kGray8},         {TYPE_BGRA_8, gray, kGray8},
        {TYPE_RGBA_16, gray, kGray16},       {TYPE_RGBA_FLT, gray, kGrayFloat},
        {kGray8, rgb, TYPE_RGBA_8},          {kGray16, rgb, TYPE_RGBA_16},
        {kGrayFloat, rgb, TYPE_RGBA_FLT},    {TYPE_RGBA_HALF_FLT, gray, TYPE_RGBA_HALF_FLT},
        {TYPE_RGB_16, rgb, TYPE_RGB_16},     {kGray16, gray, kGray16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdaptFormatToProfile(c.asked, c.profile), c.expected) << std::hex << c.asked;

    // A transform asked for with RGB formats on a gray profile runs on gray-plus-3 pixels.
    cmsHTRANSFORM t = GetColorTransform(gray, TYPE_RGBA_16, rgb, TYPE_RGBA_16);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cmsGetTransformInputFormat(t), kGray16);
    EXPECT_EQ(cmsGetTransformOutputFormat(t), cmsUInt32Number(TYPE_RGBA_16));
}

TEST_F(TransformCache, MissingProfileFallsBackToTheStandardInputOrFails) {
    testing_support::ReportRecorder recorder;
    // No input profile: the standard profile stands in.
    EXPECT_NE(GetColorTransform(nullptr, TYPE_RGBA_16, GetLinearWorkingProfile(), TYPE_RGBA_16), nullptr);
    // A format the library cannot pair with the profile: no transform, reported.
    EXPECT_EQ(GetColorTransform(GetWorkingProfile(), TYPE_CMYK_16, GetLinearWorkingProfile(), TYPE_RGBA_16),
              nullptr);
    EXPECT_TRUE(recorder.LogContains("Could not compute color transform."));
}

}  // namespace
