// Whole-image and tile conversions, checked against Little CMS run directly on the same pixels,
// and the strips of worker threads against the single-threaded conversion.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>

#include "color/color_convert.h"
#include "color/color_strips.h"
#include "color/transform_cache.h"
#include "color_test_support.h"
#include "test_support.h"

namespace {

using color_testing::ColorStateTest;
using color_testing::RectBytes;
using color_testing::ReferenceConversion;

// Fixture with no members of its own; every test here relies on ColorStateTest's helpers such as
// Keep, PatternImage and images_.
class ConvertColor : public ColorStateTest {};

// One source and target profile pair; the name is used only in SCOPED_TRACE, so a failing
// assertion shows which pair was being converted.
struct Conversion {
    const char *name;
    cmsHPROFILE source, target;
};

// A gray profile with a linear tone curve: gray to gray conversions that change every code.
cmsHPROFILE LinearGrayProfile() {
    cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    // The profile holds its own copy of the curve, so the curve can be freed once the profile
    // exists.
    cmsFreeToneCurve(linear);
    return profile;
}

TEST_F(ConvertColor, WholeImagesMatchLittleCmsForEveryDepth) {
    cmsHPROFILE wide = Keep(color_testing::WideGamutProfile());
    cmsHPROFILE linearGray = Keep(LinearGrayProfile());
    const Conversion conversions[] = {
        {"sRGB to linear", GetWorkingProfile(), GetLinearWorkingProfile()},
        {"linear to sRGB", GetLinearWorkingProfile(), GetWorkingProfile()},
        {"wide to sRGB", wide, GetWorkingProfile()},
        {"gray to sRGB", GetGrayWorkingProfile(), GetWorkingProfile()},
        {"gray to linear gray", GetGrayWorkingProfile(), linearGray},
    };
    for (const Conversion &c : conversions) {
        // Both gray pairs start from the gray working profile, so this comparison picks the mode
        // set for each entry.
        const bool gray = c.source == GetGrayWorkingProfile();
        // Gray sources take their own set of three modes; every mode in the set runs once
        // unthreaded and once threaded.
        const uint32_t modes[3] = {gray ? 1u : 3u, gray ? 10u : 11u, gray ? 17u : 16u};
        for (uint32_t mode : modes) {
            for (bool threaded : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode) +
                             (threaded ? " threaded" : ""));
                Image *image = PatternImage(mode, 37, 23, c.source, false, mode);
                const uint32_t format = GetImageColorTransform(image);
                // The expected bytes are computed before the conversion because ConvertColorOf
                // rewrites the image in place. The format is adapted separately to the source and
                // the target profile, as each profile may need a different description of the same
                // pixel layout.
                const auto expected =
                    ReferenceConversion(image, AdaptFormatToProfile(format, c.source), c.source,
                                        AdaptFormatToProfile(format, c.target), c.target);
                ASSERT_TRUE(ConvertColorOf(image, c.target, threaded));
                EXPECT_TRUE(RectBytes(image) == expected);
                // A successful conversion also retags the image with the target profile, which a
                // later conversion reads as its source.
                EXPECT_EQ(image->profile, c.target);
            }
        }
    }
}

// Gray to gray runs through a table of the transform's result for every code: every code, in
// place and from one image into another, must give Little CMS's own words, and the three other
// channels of each pixel must stay as they were.
TEST_F(ConvertColor, EveryGrayCodeGivesWhatLittleCmsGives) {
    cmsHPROFILE linearGray = Keep(LinearGrayProfile());
    for (uint32_t mode : {uint32_t(IMAGEMODE_GRAY8), uint32_t(IMAGEMODE_GRAY16)}) {
        SCOPED_TRACE(mode);
        const bool sixteen = mode == IMAGEMODE_GRAY16;
        // The square holds every code of its depth: 16 × 16 is 256 eight-bit codes, and 256 × 256
        // is 65536 sixteen-bit codes.
        const int32_t side = sixteen ? 256 : 16;
        Image *image = PatternImage(mode, side, side, GetGrayWorkingProfile(), false, 7);
        const ImageRect &rect = image->imageRect;
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                // Row-major code, so in the 8-bit case the pixel at x 5, y 3 gets 3 × 16 + 5 = 53.
                const uint32_t code = uint32_t(y * side + x);
                // PixelAddress takes image coordinates, so the offsets within the square are moved
                // by the rect's left and top.
                uint8_t *pixel = PixelAddress(image, rect.left + x, rect.top + y);
                if (sixteen) {
                    const uint16_t word = uint16_t(code);
                    // Only the first word of the pixel is written, in native byte order; the other
                    // channels keep PatternImage's values, which are the ones the test expects to
                    // survive.
                    std::memcpy(pixel, &word, 2);
                } else {
                    pixel[0] = uint8_t(code);
                }
            }
        // Gray to gray keeps one layout, so the same adapted format serves as both input and
        // output format.
        const uint32_t format = AdaptFormatToProfile(GetImageColorTransform(image), linearGray);
        const auto expected = ReferenceConversion(image, format, GetGrayWorkingProfile(), format, linearGray);
        // If this transform had no table, the strip copy and the in-place conversion below would
        // not test the table path at all.
        ASSERT_NE(GrayCodeTable(GetColorTransform(GetGrayWorkingProfile(), format, linearGray, format)), nullptr);

        images_.emplace_back();
        Image *copy = &images_.back();
        // The destination covers the same rect as the source and is tagged with the target
        // profile.
        ASSERT_TRUE(CreateImage(copy, rect, rect, mode, linearGray, false, false));
        for (int32_t y = rect.top; y < rect.bottom; ++y)  // the extra channels as in the source
            std::memcpy(PixelAddress(copy, rect.left, y), PixelAddress(image, rect.left, y),
                        size_t(side) * BytesPerPixel(image));
        // The strip carries no transform, yet its output must still match the converted reference
        // bytes.
        ColorStripArguments strip{image, rect, copy, rect, nullptr};
        // Runs directly on the calling thread as one strip that covers the whole rect.
        CopyTileStripTask(&strip);
        EXPECT_TRUE(RectBytes(copy) == expected) << "from one image into another";

        // The in-place conversion comes last because it overwrites the pixels that the copy above
        // read.
        ASSERT_TRUE(ConvertColorOf(image, linearGray, true));
        EXPECT_TRUE(RectBytes(image) == expected) << "in place";
    }
    // Transforms of colour, or of float gray, have no table.
    EXPECT_EQ(GrayCodeTable(GetColorTransform(GetWorkingProfile(), TYPE_RGBA_16, GetLinearWorkingProfile(),
                                              TYPE_RGBA_16)),
              nullptr);
    // Float gray uses the same profiles as the tabled case, so only the sample type decides that
    // there is no table.
    EXPECT_EQ(GrayCodeTable(GetColorTransform(GetGrayWorkingProfile(), TYPE_RGBA_FLT, linearGray, TYPE_RGBA_FLT)),
              nullptr);
}

TEST_F(ConvertColor, AlphaIsKeptAndFloatsOutsideTheSmallerGamutBecomeZero) {
    cmsHPROFILE wide = Keep(color_testing::WideGamutProfile());
    // A float RGBA image in the wide profile, where some pattern colours lie outside the working
    // profile's gamut.
    Image *image = PatternImage(IMAGEMODE_RGB32F, 64, 16, wide);
    const auto before = RectBytes(image);

    // Without the clamp Little CMS leaves negative channels on these pixels.
    std::vector<uint8_t> unclamped = before;
    cmsHTRANSFORM raw = cmsCreateTransform(wide, TYPE_RGBA_FLT, GetWorkingProfile(), TYPE_RGBA_FLT,
                                           INTENT_RELATIVE_COLORIMETRIC, 0x2410);
    // Each pixel is four 4-byte floats, so the pixel count is the byte count divided by 16.
    cmsDoTransform(raw, unclamped.data(), unclamped.data(), cmsUInt32Number(unclamped.size() / 16));
    cmsDeleteTransform(raw);
    int negatives = 0;
    // Scans every float, alpha included; a negative value anywhere in the buffer counts.
    for (size_t i = 0; i < unclamped.size(); i += 4) {
        float v;
        std::memcpy(&v, &unclamped[i], 4);
        negatives += v < 0.0f;
    }
    // A precondition: without out-of-gamut pixels the checks below could not show that anything
    // was clamped.
    ASSERT_GT(negatives, 0);

    ASSERT_TRUE(ConvertColorOf(image, GetWorkingProfile(), true));
    const auto after = RectBytes(image);
    for (size_t i = 0; i < after.size(); i += 16) {
        float pixel[4], original[4];
        std::memcpy(pixel, &after[i], 16);
        std::memcpy(original, &before[i], 16);
        ASSERT_GE(pixel[0], 0.0f);
        ASSERT_GE(pixel[1], 0.0f);
        ASSERT_GE(pixel[2], 0.0f);
        // Alpha must match exactly, not just approximately, so it is neither transformed nor
        // rounded.
        ASSERT_EQ(pixel[3], original[3]);
    }
}

TEST_F(ConvertColor, NoTransformLeavesTheImageAndReports) {
    // The recorder is created before the call so that it captures the log line the failed
    // conversion writes.
    testing_support::ReportRecorder recorder;
    // With no source profile there is nothing to build a transform from.
    Image *image = PatternImage(IMAGEMODE_LINEAR_RGBA32, 8, 8, nullptr);
    const auto before = RectBytes(image);
    EXPECT_FALSE(ConvertColorOf(image, GetWorkingProfile(), true));
    EXPECT_TRUE(RectBytes(image) == before);
    EXPECT_TRUE(recorder.LogContains("ConvertColorOf() - NULL color transform, no transform performed."));
    // The missing transform is reported in the log, but the current result stays 0.
    EXPECT_EQ(CurrentResult(), 0);
}

// Run under ThreadSanitizer too: eight strips share one cached transform.
class ColorConvertWorkers : public ColorStateTest {};

TEST_F(ColorConvertWorkers, EightStripsGiveTheSingleThreadedResult) {
    cmsHPROFILE wide = Keep(color_testing::WideGamutProfile());
    for (uint32_t mode : {3u, 11u, 16u}) {
        for (int32_t height : {67, 5}) {  // 5 rows: one-row strips
            SCOPED_TRACE("mode " + std::to_string(mode) + " height " + std::to_string(height));
            // Two identical images, made with the same pattern argument; the first is converted on
            // one thread and serves as the reference.
            Image *single = PatternImage(mode, 301, height, wide, false, 9);
            Image *strips = PatternImage(mode, 301, height, wide, false, 9);
            ASSERT_TRUE(ConvertColorOf(single, GetWorkingProfile(), false));

            const uint32_t format = GetImageColorTransform(strips);
            // Source and destination are the same image and rect, so each strip converts its own
            // rows in place, using a transform taken from the cache.
            ColorStripArguments whole{strips, strips->imageRect, strips, strips->imageRect,
                                      GetColorTransform(wide, format, GetWorkingProfile(), format)};
            // With 8 strips over 5 rows, some strips get a single row and the split must still
            // cover every row exactly once.
            ASSERT_TRUE(RunColorStrips(whole, ConvertColorStripTask, 8, {"ConvertColorOf", "Out of RAM."}));
            EXPECT_TRUE(RectBytes(strips) == RectBytes(single));
        }
    }
}

TEST_F(ColorConvertWorkers, TileCopyConvertsClipsAndCarriesAlphaAndMask) {
    cmsHPROFILE wide = Keep(color_testing::WideGamutProfile());
    Image *source = PatternImage(IMAGEMODE_RGB16, 40, 30, wide, true, 3);  // rect (3,5)-(43,35)
    // The destination rect is (3,5)-(23,25), 20 pixels on each side, as the index arithmetic below
    // assumes.
    Image *destination = PatternImage(IMAGEMODE_RGB32F, 20, 20, GetWorkingProfile(), true, 4);
    const auto destinationBefore = RectBytes(destination);

    // 30 x 30 from (10,8) placed at (13,15): only the 10 x 10 inside the destination is copied.
    const ImageRect from{10, 8, 40, 38};
    const ImageRect to{13, 15, 43, 45};
    // The destination rect is only 20 × 20, so the target (13,15)-(43,45) is cut back to
    // (13,15)-(23,25).
    ASSERT_TRUE(CopyTileWithColorConversion(source, from, destination, to));

    cmsHTRANSFORM reference = cmsCreateTransform(wide, TYPE_RGBA_16, GetWorkingProfile(), TYPE_RGBA_FLT,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0x2410);
    for (int32_t y = destination->imageRect.top; y < destination->imageRect.bottom; ++y) {
        for (int32_t x = destination->imageRect.left; x < destination->imageRect.right; ++x) {
            // Because x and y never reach the destination's right or bottom edge, these two lower
            // bounds alone mark the copied square.
            const bool inside = x >= 13 && y >= 15;
            float pixel[4];
            std::memcpy(pixel, PixelAddress(destination, x, y), 16);
            if (!inside) {
                // Byte offset into the saved rect: rows counted from top 5 and columns from left
                // 3, with 20 pixels per row and 16 bytes per pixel.
                const size_t at = (size_t(y - 5) * 20 + size_t(x - 3)) * 16;
                ASSERT_EQ(std::memcmp(pixel, &destinationBefore[at], 16), 0) << x << "," << y;
                continue;
            }
            // The target corner (13,15) maps to the source corner (10,8), an offset of 3 in x and
            // 7 in y; for example, destination (20,18) reads source (17,11).
            const int32_t sx = x - 3, sy = y - 7;
            const uint16_t *in = reinterpret_cast<const uint16_t *>(PixelAddress(source, sx, sy));
            float expected[4] = {0, 0, 0, 0};
            // The reference converts 16-bit RGBA straight to float in one step, with no
            // intermediate format.
            cmsDoTransform(reference, in, expected, 1);
            for (int c = 0; c < 3; ++c)
                ASSERT_FLOAT_EQ(pixel[c], expected[c] < 0.0f ? 0.0f : expected[c]) << x << "," << y;
            // 16-bit alpha becomes a float in [0,1] by dividing by 65535.
            EXPECT_NEAR(pixel[3], in[3] / 65535.0, 1e-6);
            EXPECT_EQ(*MaskAddress(destination, x, y), *MaskAddress(source, sx, sy));
        }
    }
    cmsDeleteTransform(reference);

    // Nothing in common: nothing to do.
    EXPECT_TRUE(CopyTileWithColorConversion(source, from, destination, {100, 100, 130, 130}));
}

}  // namespace
