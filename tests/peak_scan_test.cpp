// The row peak read straight from 8- and 16-bit buffers, alone or above a floor, equals the peak
// read pixel by pixel through the image's access function.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "detect/analysis_image.h"
#include "detect/peak_scan.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"
#include "image/image.h"
#include "image/profile_gamma.h"
#include "image/tracked_buffer.h"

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
    UseModuleResultCell();
    InitializeBufferUsage();
    InitializeGammaTables();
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

}  // namespace
