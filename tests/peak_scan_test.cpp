// The row peak read straight from 8- and 16-bit buffers, alone or above a floor, equals the peak
// read pixel by pixel through the image's access function.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "detect/analysis_image.h"
#include "detect/peak_scan.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"
#include "image/image.h"
#include "image/profile_gamma.h"
#include "image/tracked_buffer.h"
#include "test_support.h"

namespace {

uint32_t PeakThroughAccessFunction(const Image &image, int32_t y, int32_t left, int32_t right) {
    uint32_t peak = 0;
    for (int32_t x = left; x < right; ++x) {
        ImageSample s;
        image.InputImage(&image, &s, x, y);
        if (SourcePixelSelected(s)) peak = std::max(peak, uint32_t((uint64_t(s.red) + s.green + s.blue) / 3));
    }
    return peak;
}

TEST(PeakScan, DirectReadEqualsTheAccessFunction) {
    testing_support::PrepareImageState();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    struct Case {
        uint32_t mode;
        bool rgbProfile, withMask;
    };
    const Case cases[] = {
        {IMAGEMODE_GRAY8, false, false},  {IMAGEMODE_GRAY8, false, true}, {IMAGEMODE_RGB8, true, false},
        {IMAGEMODE_RGB8, true, true},     {IMAGEMODE_GRAY16, false, true}, {IMAGEMODE_RGB16, true, false},
        {IMAGEMODE_RGB16, true, true},    {IMAGEMODE_RGB16, false, false}, {IMAGEMODE_RGBA_HALF, false, true},
    };
    std::mt19937 random(7);
    for (const Case &c : cases) {
        Image image;
        const ImageRect rect{-3, 5, 61, 25};
        ASSERT_TRUE(CreateImage(&image, rect, rect, c.mode, c.rgbProfile ? srgb : nullptr, c.withMask, false));
        // Random codes everywhere; a quarter of the pixels without alpha, a quarter of the mask
        // bytes zero, so that the brightest pixel is often one that must not count.
        auto *bytes = static_cast<uint8_t *>(image.pixels.data);
        for (size_t i = 0; i < image.pixels.size; ++i) bytes[i] = uint8_t(random());
        if (c.mode == IMAGEMODE_RGBA_HALF)  // finite halves only
            for (size_t i = 1; i < image.pixels.size; i += 2) bytes[i] &= 0x3B;
        const size_t channel = image.bytesPerChannel;
        for (size_t p = 0; p * 4 * channel < image.pixels.size; ++p)
            if (random() % 4 == 0) std::memset(bytes + (p * 4 + 3) * channel, 0, channel);
        if (c.withMask) {
            auto *mask = static_cast<uint8_t *>(image.maskPlane.data);
            for (size_t i = 0; i < image.maskPlane.size; ++i) mask[i] = random() % 4 == 0 ? 0 : uint8_t(random());
        }
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (const auto &[left, right] : {std::pair{rect.left, rect.right}, std::pair{rect.left + 5, rect.left + 9},
                                              std::pair{rect.left, rect.left}})
            {
                const uint32_t peak = PeakThroughAccessFunction(image, y, left, right);
                ASSERT_EQ(PeakOfRow(&image, y, left, right), peak)
                    << "mode " << c.mode << " row " << y << " from " << left;
                // A floor just below, at and above the peak: pixels that cannot pass it are
                // passed over, those that can still count.
                for (const uint32_t floor : {peak / 2, peak - (peak > 0), peak, std::min(peak + 1, kFullIntensity)})
                    ASSERT_EQ(PeakOfRow(&image, y, left, right, floor), std::max(peak, floor))
                        << "mode " << c.mode << " row " << y << " from " << left << " floor " << floor;
            }
        DestroyImage(&image);
    }
    cmsCloseProfile(srgb);
    ReleaseProfileGammaCache();
    ReleaseGammaTables();
}

// Float rows: pixels whose values cannot decode above the peak so far are passed over, yet the
// peak is the access function's, for gray and colour, linear and steep curves, values beyond
// 0..1, NaN and infinite values (which never count), transparent and unselected pixels.
TEST(PeakScan, FloatRowsEqualTheAccessFunction) {
    testing_support::PrepareImageState();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-0.1f, 1.2f);
    for (const uint32_t mode : {IMAGEMODE_GRAY32F, IMAGEMODE_RGB32F})
        for (const float gamma : {1.0f, 2.2f, 0.45f, 0.01f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " gamma " << gamma);
            Image image;
            const ImageRect rect{0, 0, 200, 12};
            ASSERT_TRUE(CreateImage(&image, rect, rect, mode, nullptr, true, false));
            image.gammaF = gamma;
            for (int32_t y = rect.top; y < rect.bottom; ++y)
                for (int32_t x = rect.left; x < rect.right; ++x) {
                    auto *p = reinterpret_cast<float *>(PixelAddress(&image, x, y));
                    // Rows 0 to 5 stay in 0..1, so that the brightest pixel is often a masked one.
                    for (int c = 0; c < 3; ++c) p[c] = y < 6 ? std::clamp(level(random), 0.0f, 1.0f) : level(random);
                    if (random() % 50 == 0) p[random() % 3] = random() % 2 ? NAN : INFINITY;
                    p[3] = random() % 4 == 0 ? 0.0f : 1.0f;
                    *MaskAddress(&image, x, y) = random() % 4 == 0 ? 0 : uint8_t(random());
                }
            for (int32_t y = rect.top; y < rect.bottom; ++y) {
                uint32_t peak = 0;
                for (int32_t x = rect.left; x < rect.right; ++x) {
                    const auto *p = reinterpret_cast<const float *>(PixelAddress(&image, x, y));
                    const int channels = mode == IMAGEMODE_GRAY32F ? 1 : 3;
                    if (!std::all_of(p, p + channels, [](float v) { return std::isfinite(v); })) continue;
                    peak = std::max(peak, PeakThroughAccessFunction(image, y, x, x + 1));
                }
                peak = std::min(peak, kFullIntensity);
                ASSERT_EQ(PeakOfRow(&image, y, rect.left, rect.right), peak) << "row " << y;
                for (const uint32_t floor : {peak / 2, peak - (peak > 0)})
                    ASSERT_EQ(PeakOfRow(&image, y, rect.left, rect.right, floor), peak) << "row " << y;
            }
            DestroyImage(&image);
        }
    ReleaseGammaTables();
}

}  // namespace
