// Shared pieces of the colour tests: a fixture that sets up the colour-management state of a
// Start call without a host, images filled with deterministic pixels, and test profiles.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "color/color_management.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"
#include "image/image.h"

namespace color_testing {

// Colour management as Start sets it up, with no host record (an RGB image without profile).
class ColorStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        gFilterRecord = nullptr;
        InitializeGammaTables();
        ASSERT_TRUE(InitializeColorConversion(nullptr));
    }
    void TearDown() override {
        for (Image &image : images_) DestroyImage(&image);
        for (cmsHPROFILE profile : profiles_) cmsCloseProfile(profile);
        ReleaseColorConversion();
        ReleaseGammaTables();
        UseModuleResultCell();
    }
    // A profile closed after the colour state is released (as the cache may hold transforms).
    cmsHPROFILE Keep(cmsHPROFILE profile) {
        profiles_.push_back(profile);
        return profile;
    }
    // An image of the mode filled with deterministic values (floats in -0.1 .. 1.1 when wide).
    Image *PatternImage(uint32_t mode, int32_t width, int32_t height, cmsHPROFILE profile,
                        bool withMask = false, uint32_t seed = 1);
    std::deque<Image> images_;  // stable addresses

private:
    std::vector<cmsHPROFILE> profiles_;
};

// RGB profile with the given primaries and one gamma for all three curves, white point D65.
cmsHPROFILE GammaRgbProfile(double gamma, const cmsCIExyYTRIPLE &primaries);
// A wide gamut (primaries far outside sRGB), gamma 1.8.
cmsHPROFILE WideGamutProfile();
inline constexpr cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// The bytes of an image's rectangle, row after row (buffer padding left out).
std::vector<uint8_t> RectBytes(const Image *image);

// Runs Little CMS directly over a copy of the image's rectangle, as the filter's conversion
// should: intent 1, flags 0x2410, negative floats cleared afterwards.
std::vector<uint8_t> ReferenceConversion(const Image *image, uint32_t inputFormat,
                                         cmsHPROFILE input, uint32_t outputFormat,
                                         cmsHPROFILE output);

}  // namespace color_testing
