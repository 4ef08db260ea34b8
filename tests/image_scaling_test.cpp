/*
 * Tests the image reduction code in a gtest fixture. Each test builds images with Make and fills
 * them with a known pattern or a smooth blob. It then checks which path ChooseResamplePath picks
 * from the two images' modes and sizes, and what ResampleImage or ResampleImageWithPath writes.
 * Results are read raw through PixelAddress and MaskAddress, or through each image's InputImage
 * accessor. That accessor puts every mode on one sample scale, so different paths can be compared.
 * The fixture owns every image and frees them all, then the gamma caches, after each test.
 */
#include "image/image_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

#include "host/plugin_globals.h"
#include "image/profile_gamma.h"
#include "test_support.h"

namespace {

class ImageScalingTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::PrepareImageState();
    }
    void TearDown() override {
        // Every image made during a test is destroyed here, so tests never free their own.
        for (Image &image : images_) DestroyImage(&image);
        ReleaseProfileGammaCache();
        ReleaseGammaTables();
    }
    // The bounds and visible rectangle are the same, and pixels and mask are zeroed so content
    // starts known. A failed CreateImage is recorded, but the pointer is still returned.
    Image *Make(uint32_t mode, int32_t width, int32_t height, bool withMask) {
        images_.emplace_back();
        Image *image = &images_.back();
        const ImageRect rect{0, 0, width, height};
        EXPECT_TRUE(CreateImage(image, rect, rect, mode, nullptr, withMask, false));
        std::memset(image->pixels.data, 0, image->pixels.size);
        if (image->maskPlane.data) std::memset(image->maskPlane.data, 0, image->maskPlane.size);
        return image;
    }
    // Component c of pixel (x, y) as (x * 7 + y * 13 + c * 50) scaled to the component range.
    template <class T>
    static void FillPattern(Image *image, uint32_t range) {
        for (int32_t y = 0; y < image->height; ++y)
            for (int32_t x = 0; x < image->width; ++x) {
                T *p = reinterpret_cast<T *>(PixelAddress(image, x, y));
                // With range 65536 a 16-bit component keeps the full pattern value; with 256 an
                // 8-bit one wraps, e.g. x=30, y=10, c=1 gives 390 % 256 = 134.
                for (int c = 0; c < 4; ++c) p[c] = T((x * 7 + y * 13 + c * 50) % range);
                // The mask is a checkerboard of 0 and 255, so any box mixes both levels.
                if (image->maskPlane.data) *MaskAddress(image, x, y) = uint8_t((x + y) % 2 ? 255 : 0);
            }
    }
    // A deque keeps earlier Image addresses valid when Make appends more, which the raw pointers
    // handed to tests rely on.
    std::deque<Image> images_;
};

// Ratios just off a whole number: 1001/251 ≈ 3.99 gives 4 and 1001/500 ≈ 2.002 gives 2, while
// 1002/250 = 4.008 gives 5.
TEST_F(ImageScalingTest, ReductionFactors) {
    EXPECT_EQ(ReductionFactor(1001, 251), 4);
    EXPECT_EQ(ReductionFactor(1001, 500), 2);
    EXPECT_EQ(ReductionFactor(1000, 250), 4);
    EXPECT_EQ(ReductionFactor(1002, 250), 5);
}

// From one RGB16 source, halving takes the 2x2 path, factor 4 the box and an equal size a buffer
// copy. Into LINEAR_RGBA32 the generic paths are chosen: BOX64 at factor 20, BOX32 at factor 4.
TEST_F(ImageScalingTest, PathChoice) {
    Image *s16 = Make(IMAGEMODE_RGB16, 40, 40, false);
    Image *s8 = Make(IMAGEMODE_RGB8, 40, 40, false);
    Image *d16 = Make(IMAGEMODE_RGB16, 20, 20, false);
    Image *d8 = Make(IMAGEMODE_RGB8, 10, 10, false);
    Image *w20 = Make(IMAGEMODE_LINEAR_RGBA32, 20, 20, false);
    Image *w2 = Make(IMAGEMODE_LINEAR_RGBA32, 2, 2, false);
    Image *w10 = Make(IMAGEMODE_LINEAR_RGBA32, 10, 10, false);
    EXPECT_EQ(ChooseResamplePath(*s16, *d16), RESAMPLE_FAST16_2X2);
    EXPECT_EQ(ChooseResamplePath(*s16, *d8), RESAMPLE_FAST16_BOX);
    EXPECT_EQ(ChooseResamplePath(*s16, *s16), RESAMPLE_BUFFER_COPY);
    EXPECT_EQ(ChooseResamplePath(*s8, *d8), RESAMPLE_FAST8_BOX);
    EXPECT_EQ(ChooseResamplePath(*s16, *w20), RESAMPLE_GENERIC_2X2);
    EXPECT_EQ(ChooseResamplePath(*s16, *w2), RESAMPLE_GENERIC_BOX64);
    EXPECT_EQ(ChooseResamplePath(*s16, *w10), RESAMPLE_GENERIC_BOX32);
}

TEST_F(ImageScalingTest, Fast16BoxAveragesAndRounds) {
    // Factor 3 in both directions; no pattern value wraps at range 65536, the largest here being
    // 8*7+5*13+150 = 271.
    Image *source = Make(IMAGEMODE_RGB16, 9, 6, true);
    FillPattern<uint16_t>(source, 65536);
    Image *destination = Make(IMAGEMODE_RGB16, 3, 2, true);
    ASSERT_TRUE(ResampleImage(source, destination, nullptr));
    // Pixel (1, 1) is centred on source pixel (3, 3): it averages columns 2..4, rows 2..4.
    for (int c = 0; c < 4; ++c) {
        double sum = 0;
        // For c = 0 the nine values sum to 540, an average of exactly 60; each later component
        // adds 50.
        for (int y = 2; y < 5; ++y)
            for (int x = 2; x < 5; ++x) sum += (x * 7 + y * 13 + c * 50);
        EXPECT_EQ(reinterpret_cast<uint16_t *>(PixelAddress(destination, 1, 1))[c],
                  uint16_t(sum / 9 + 0.5));
    }
    // In that block x+y is odd at (2,3), (3,2), (3,4) and (4,3), so 4 of 9 mask pixels are 255,
    // giving 113.33 rounded to 113.
    EXPECT_EQ(*MaskAddress(destination, 1, 1), uint8_t(255 * 4 / 9.0 + 0.5));
}

// A reduced pixel X is centred on source position X * factor, so a position found in the
// reduced image and scaled back up lands where it was: the light of a smooth blob keeps its
// centroid on every path and factor, an even box taking halves of its outer source pixels.
TEST_F(ImageScalingTest, ReducedPixelsAreCentredOnTheirScaledPositions) {
    struct Case {
        uint32_t mode;
        int32_t size, reduced;
        ResamplePath path;
    };
    const Case cases[] = {{IMAGEMODE_RGB16, 96, 24, RESAMPLE_FAST16_BOX},
                          {IMAGEMODE_RGB8, 96, 24, RESAMPLE_FAST8_BOX},
                          {IMAGEMODE_RGB16, 96, 24, RESAMPLE_GENERIC_BOX32},
                          {IMAGEMODE_RGB16, 96, 48, RESAMPLE_FAST16_2X2},
                          {IMAGEMODE_RGB16, 96, 32, RESAMPLE_FAST16_BOX},
                          {IMAGEMODE_RGB16, 97, 25, RESAMPLE_FAST16_BOX}};
    // A shift of half a reduced pixel would move the measured centroid by factor/2 source pixels,
    // e.g. 2 at factor 4, far past the 0.1 tolerance.
    const double cx = 41.3, cy = 52.6;
    for (const Case &c : cases) {
        Image *source = Make(c.mode, c.size, c.size, false);
        for (int32_t y = 0; y < c.size; ++y)
            for (int32_t x = 0; x < c.size; ++x) {
                // Gaussian of sigma 5 scaled to the 24-bit sample scale; the centre lies over 40
                // pixels from every edge, so almost no light is cut off.
                const double v = std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 5.0 * 5.0));
                ImageSample s{uint32_t(v * 0xFFFFFF), uint32_t(v * 0xFFFFFF), uint32_t(v * 0xFFFFFF),
                              0xFFFFFFFE, 0xFFFFFFFE};
                // Written through the mode's accessor, so one sample becomes the 8-bit or 16-bit
                // stored form of each case.
                source->OutputImage(source, &s, x, y);
            }
        Image *reduced = Make(IMAGEMODE_LINEAR_RGBA32, c.reduced, c.reduced, false);
        // The generic box writes LINEAR_RGBA32, the other paths the source mode; the replaced
        // first image stays owned by the fixture.
        if (c.path != RESAMPLE_GENERIC_BOX32) reduced = Make(c.mode, c.reduced, c.reduced, false);
        ASSERT_TRUE(ResampleImageWithPath(source, reduced, c.path, nullptr));
        double sum = 0, sx = 0, sy = 0;
        for (int32_t y = 0; y < c.reduced; ++y)
            for (int32_t x = 0; x < c.reduced; ++x) {
                ImageSample s;
                reduced->InputImage(reduced, &s, x, y);
                sum += s.green;
                sx += double(s.green) * x;
                sy += double(s.green) * y;
            }
        // Maps reduced positions back to source units, e.g. 96/24 = 4, or 97/25 = 3.88 for the
        // uneven case.
        const double scale = double(c.size) / c.reduced;
        EXPECT_NEAR(sx / sum * scale, cx, 0.1) << c.path << " " << c.size << " to " << c.reduced;
        EXPECT_NEAR(sy / sum * scale, cy, 0.1) << c.path << " " << c.size << " to " << c.reduced;
    }
}

// A flat region stays exactly at its level inside, whatever the weights of the box.
TEST_F(ImageScalingTest, FlatRegionsKeepTheirLevel) {
    for (uint32_t mode : {IMAGEMODE_RGB16, IMAGEMODE_RGB8}) {
        Image *source = Make(mode, 64, 64, false);
        // Every component is at full scale, so any weighting that sums to one must return exactly
        // this value.
        const uint32_t top = mode == IMAGEMODE_RGB16 ? 65535 : 255;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                for (int c = 0; c < 4; ++c) {
                    if (mode == IMAGEMODE_RGB16)
                        reinterpret_cast<uint16_t *>(PixelAddress(source, x, y))[c] = uint16_t(top);
                    else
                        PixelAddress(source, x, y)[c] = uint8_t(top);
                }
        Image *reduced = Make(mode, 16, 16, false);
        ASSERT_TRUE(ResampleImage(source, reduced, nullptr));
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const uint32_t v = mode == IMAGEMODE_RGB16 ? reinterpret_cast<uint16_t *>(PixelAddress(reduced, x, y))[1]
                                                           : PixelAddress(reduced, x, y)[1];
                // ASSERT stops at the first wrong pixel instead of reporting all 256.
                ASSERT_EQ(v, top) << x << "," << y;
            }
    }
}

TEST_F(ImageScalingTest, FastPathsMatchGenericBox) {
    for (uint32_t mode : {IMAGEMODE_RGB16, IMAGEMODE_RGB8}) {
        Image *source = Make(mode, 64, 48, false);
        if (mode == IMAGEMODE_RGB16)
            FillPattern<uint16_t>(source, 32768);
        else
            FillPattern<uint8_t>(source, 256);
        // The source has no mask, so the fast output's mask must come out filled with 255, as
        // checked below.
        Image *fast = Make(mode, 16, 12, true);
        Image *generic = Make(mode, 16, 12, true);
        ASSERT_TRUE(ResampleImage(source, fast, nullptr));
        ASSERT_TRUE(ResampleImageWithPath(source, generic, RESAMPLE_GENERIC_BOX32, nullptr));
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                ImageSample a, b;
                fast->InputImage(fast, &a, x, y);
                generic->InputImage(generic, &b, x, y);
                // The generic path averages linear light, the fast path encoded values.
                ASSERT_NEAR(double(a.green), double(b.green), 0.02 * 0xFFFFFF) << x << "," << y;
                EXPECT_EQ(*MaskAddress(fast, x, y), 255);
            }
    }
}

// Float sources reduced to linear words decode each value through an interpolated curve instead
// of the accessor's power: within two units of the 24-bit scale of the generic path, with alpha
// and mask the same, for gray and colour, linear and gamma-encoded values, values beyond 0..1,
// NaN, transparent pixels and a partial selection, by an even and an uneven factor.
TEST_F(ImageScalingTest, FloatToWordsMatchesGenericBox) {
    for (uint32_t mode : {IMAGEMODE_GRAY32F, IMAGEMODE_RGB32F})
        for (float gamma : {1.0f, 2.2f})
            for (int32_t reducedWidth : {16, 13}) {
                SCOPED_TRACE(testing::Message() << mode << " gamma " << gamma << " to " << reducedWidth);
                Image *source = Make(mode, 64, 48, true);
                source->gammaF = gamma;
                for (int32_t y = 0; y < 48; ++y)
                    for (int32_t x = 0; x < 64; ++x) {
                        auto *p = reinterpret_cast<float *>(PixelAddress(source, x, y));
                        // Values run up to 996/900 ≈ 1.107, so some exceed 1.
                        for (int c = 0; c < 3; ++c) p[c] = float((x * 7 + y * 13 + c * 50) % 997) / 900.0f;
                        // One NaN and one negative value land inside reduced pixels, testing how
                        // both paths treat them.
                        if (x == 5 && y == 7) p[0] = NAN;
                        if (x == 9 && y == 3) p[1] = -0.5f;
                        // Every eleventh column is fully transparent; the mask varies per pixel as
                        // a partial selection.
                        p[3] = x % 11 == 0 ? 0.0f : 1.0f;
                        *MaskAddress(source, x, y) = uint8_t((x * 3 + y) % 256);
                    }
                // Confirms the path on a spare destination of the same shape, so the comparison
                // below really exercises RESAMPLE_FLOAT_TO_WORDS.
                ASSERT_EQ(ChooseResamplePath(*source, *Make(IMAGEMODE_LINEAR_RGBA32, reducedWidth, 12, true)),
                          RESAMPLE_FLOAT_TO_WORDS);
                Image *fast = Make(IMAGEMODE_LINEAR_RGBA32, reducedWidth, 12, true);
                Image *generic = Make(IMAGEMODE_LINEAR_RGBA32, reducedWidth, 12, true);
                ASSERT_TRUE(ResampleImage(source, fast, nullptr));
                ASSERT_TRUE(ResampleImageWithPath(source, generic, RESAMPLE_GENERIC_BOX32, nullptr));
                for (int32_t y = 0; y < 12; ++y)
                    for (int32_t x = 0; x < reducedWidth; ++x) {
                        ImageSample a, b;
                        fast->InputImage(fast, &a, x, y);
                        generic->InputImage(generic, &b, x, y);
                        // Colour may differ by two units of the 24-bit scale; alpha and mask must
                        // match exactly.
                        ASSERT_NEAR(double(a.red), double(b.red), 2.0) << x << "," << y;
                        ASSERT_NEAR(double(a.green), double(b.green), 2.0) << x << "," << y;
                        ASSERT_NEAR(double(a.blue), double(b.blue), 2.0) << x << "," << y;
                        ASSERT_EQ(a.alpha, b.alpha) << x << "," << y;
                        ASSERT_EQ(a.mask, b.mask) << x << "," << y;
                    }
            }
}

TEST_F(ImageScalingTest, EqualRectanglesCopyAndFillMissingMask) {
    Image *source = Make(IMAGEMODE_RGB8, 20, 10, false);
    FillPattern<uint8_t>(source, 256);
    Image *destination = Make(IMAGEMODE_RGB8, 20, 10, true);
    ASSERT_TRUE(ResampleImage(source, destination, nullptr));
    // Same mode and size, so the pixel bytes must be identical.
    EXPECT_EQ(std::memcmp(source->pixels.data, destination->pixels.data, source->pixels.size), 0);
    // The source has no mask, so the copy fills the destination's with 255.
    EXPECT_EQ(*MaskAddress(destination, 7, 3), 255);

    Image *wide = Make(IMAGEMODE_LINEAR_RGBA32, 20, 10, false);
    // Same size but a different mode gives a per-pixel conversion rather than a byte copy.
    ASSERT_EQ(ChooseResamplePath(*source, *wide), RESAMPLE_PIXEL_COPY);
    ASSERT_TRUE(ResampleImage(source, wide, nullptr));
    ImageSample a, b;
    source->InputImage(source, &a, 7, 3);
    wide->InputImage(wide, &b, 7, 3);
    // Read back through both accessors, the red and blue samples must be equal.
    EXPECT_EQ(a.red, b.red);
    EXPECT_EQ(a.blue, b.blue);
}

TEST_F(ImageScalingTest, AbortStopsEveryPath) {
    Image *source = Make(IMAGEMODE_RGB16, 64, 64, false);
    Image *destination = Make(IMAGEMODE_RGB16, 16, 16, false);
    // The flag is set before any call, so each listed path must return false.
    std::atomic<bool> abort{true};
    for (ResamplePath path : {RESAMPLE_FAST16_BOX, RESAMPLE_GENERIC_BOX32, RESAMPLE_GENERIC_2X2,
                              RESAMPLE_PIXEL_COPY})
        EXPECT_FALSE(ResampleImageWithPath(source, destination, path, &abort)) << path;
    // After the flag is cleared the same destination is reused and the run completes.
    abort = false;
    EXPECT_TRUE(ResampleImage(source, destination, &abort));
}

}  // namespace
