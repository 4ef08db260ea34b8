#include "image/image_scaling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "host/plugin_globals.h"
#include "image/profile_gamma.h"

namespace {

class ImageScalingTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        InitializeBufferUsage();
        InitializeGammaTables();
    }
    void TearDown() override {
        for (Image &image : images_) DestroyImage(&image);
        ReleaseProfileGammaCache();
        ReleaseGammaTables();
    }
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
                for (int c = 0; c < 4; ++c) p[c] = T((x * 7 + y * 13 + c * 50) % range);
                if (image->maskPlane.data) *MaskAddress(image, x, y) = uint8_t((x + y) % 2 ? 255 : 0);
            }
    }
    std::deque<Image> images_;
};

TEST_F(ImageScalingTest, ReductionFactors) {
    EXPECT_EQ(ReductionFactor(1001, 251), 4);
    EXPECT_EQ(ReductionFactor(1001, 500), 2);
    EXPECT_EQ(ReductionFactor(1000, 250), 4);
    EXPECT_EQ(ReductionFactor(1002, 250), 5);
}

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
    Image *source = Make(IMAGEMODE_RGB16, 9, 6, true);
    FillPattern<uint16_t>(source, 65536);
    Image *destination = Make(IMAGEMODE_RGB16, 3, 2, true);
    ASSERT_TRUE(ResampleImage(source, destination, nullptr));
    // Pixel (1, 1) averages source columns 3..5, rows 3..5.
    for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int y = 3; y < 6; ++y)
            for (int x = 3; x < 6; ++x) sum += (x * 7 + y * 13 + c * 50);
        EXPECT_EQ(reinterpret_cast<uint16_t *>(PixelAddress(destination, 1, 1))[c],
                  uint16_t(sum / 9 + 0.5));
    }
    EXPECT_EQ(*MaskAddress(destination, 1, 1), uint8_t(255 * 4 / 9.0 + 0.5));
}

TEST_F(ImageScalingTest, FastPathsMatchGenericBox) {
    for (uint32_t mode : {IMAGEMODE_RGB16, IMAGEMODE_RGB8}) {
        Image *source = Make(mode, 64, 48, false);
        if (mode == IMAGEMODE_RGB16)
            FillPattern<uint16_t>(source, 32768);
        else
            FillPattern<uint8_t>(source, 256);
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

TEST_F(ImageScalingTest, EqualRectanglesCopyAndFillMissingMask) {
    Image *source = Make(IMAGEMODE_RGB8, 20, 10, false);
    FillPattern<uint8_t>(source, 256);
    Image *destination = Make(IMAGEMODE_RGB8, 20, 10, true);
    ASSERT_TRUE(ResampleImage(source, destination, nullptr));
    EXPECT_EQ(std::memcmp(source->pixels.data, destination->pixels.data, source->pixels.size), 0);
    EXPECT_EQ(*MaskAddress(destination, 7, 3), 255);

    Image *wide = Make(IMAGEMODE_LINEAR_RGBA32, 20, 10, false);
    ASSERT_EQ(ChooseResamplePath(*source, *wide), RESAMPLE_PIXEL_COPY);
    ASSERT_TRUE(ResampleImage(source, wide, nullptr));
    ImageSample a, b;
    source->InputImage(source, &a, 7, 3);
    wide->InputImage(wide, &b, 7, 3);
    EXPECT_EQ(a.red, b.red);
    EXPECT_EQ(a.blue, b.blue);
}

TEST_F(ImageScalingTest, AbortStopsEveryPath) {
    Image *source = Make(IMAGEMODE_RGB16, 64, 64, false);
    Image *destination = Make(IMAGEMODE_RGB16, 16, 16, false);
    std::atomic<bool> abort{true};
    for (ResamplePath path : {RESAMPLE_FAST16_BOX, RESAMPLE_GENERIC_BOX32, RESAMPLE_GENERIC_2X2,
                              RESAMPLE_PIXEL_COPY})
        EXPECT_FALSE(ResampleImageWithPath(source, destination, path, &abort)) << path;
    abort = false;
    EXPECT_TRUE(ResampleImage(source, destination, &abort));
}

}  // namespace
