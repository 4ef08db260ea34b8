// The saturated scan reads a gray image's plateau level off its codes (those that decode to the
// level) instead of averaging three decoded channels: the same frame stored gray and as RGB must
// be claimed alike, pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <utility>

#include "detect/analysis_image.h"
#include "detect/saturated_stars.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"
#include "test_support.h"

namespace {

struct Depth {
    uint32_t rgb, gray;
    uint32_t clip, sky;  // codes
};

void PrintTo(const Depth &d, std::ostream *os) { *os << (d.clip > 255 ? "16-bit" : "8-bit"); }

class SaturationScanTest : public ::testing::TestWithParam<Depth> {
protected:
    void SetUp() override {
        testing_support::PrepareImageState();
    }
    void TearDown() override { ReleaseGammaTables(); }
};

// Two clipped stars side by side on a dark sky, the left one larger (every row of the right
// one's plateau starts with a run of the left one's), and a clipped region too wide to be a star
// down the right of the frame, joined to the right star's plateau by a line of pixels one code
// below the clip: the line is no part of either plateau, so both stars keep their claims while
// the region is given back.
TEST_P(SaturationScanTest, GrayFrameIsClaimedAsItsRgbTwin) {
    constexpr int32_t kWidth = 400, kHeight = 300, kRegionLeft = 100;
    constexpr double kStarX = 60.0, kStarY = 150.0, kLeftStarX = 25.0;
    const Depth depth = GetParam();
    const ImageRect rect{0, 0, kWidth, kHeight};
    const auto code = [&](int32_t x, int32_t y) {
        if (x >= kRegionLeft) return depth.clip;
        double v = depth.sky;
        for (const auto &[starX, radius] : {std::pair{kLeftStarX, 7.0}, std::pair{kStarX, 4.0}}) {
            const double d2 = (x - starX) * (x - starX) + (y - kStarY) * (y - kStarY), sigma = radius / 1.1774;
            v += 3.0 * depth.clip * std::exp(-d2 / (2 * sigma * sigma));
        }
        if (v >= depth.clip) return depth.clip;
        return y == int32_t(kStarY) && x > kStarX ? depth.clip - 1 : uint32_t(v);
    };
    SaturationMap maps[2];
    AnalysisImage images[2];
    Image sources[2];
    for (int i = 0; i < 2; ++i) {
        Image &source = sources[i];
        ASSERT_TRUE(CreateImage(&source, rect, rect, i == 0 ? depth.rgb : depth.gray, nullptr, true, false));
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                uint8_t *p = PixelAddress(&source, x, y);
                for (int c = 0; c < 4; ++c) {
                    const uint32_t v = c == 3 ? (source.bytesPerChannel == 2 ? 65535 : 255) : code(x, y);
                    if (source.bytesPerChannel == 2) reinterpret_cast<uint16_t *>(p)[c] = uint16_t(v);
                    else p[c] = uint8_t(v);
                }
                *MaskAddress(&source, x, y) = 255;
            }
        ASSERT_TRUE(MakeAnalysisImage(&source, rect, &images[i], nullptr));
        AnalysisPass pass;
        pass.image = &images[i];
        pass.peak = images[i].Brightness(kWidth - 1, 0);
        pass.fine = false;
        ASSERT_TRUE(FindSaturatedStars(pass, &maps[i]));
    }
    ASSERT_EQ(images[1].step, 0) << "stored gray";
    EXPECT_TRUE(maps[1].Claimed(int32_t(kStarX), int32_t(kStarY)));
    EXPECT_TRUE(maps[1].Claimed(int32_t(kLeftStarX), int32_t(kStarY)));
    int64_t differing = 0, inRegion = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            differing += maps[0].Claimed(x, y) != maps[1].Claimed(x, y);
            inRegion += x >= kRegionLeft && maps[1].Claimed(x, y);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(inRegion, 0);
    for (int i = 0; i < 2; ++i) {
        ReleaseSaturationMap(&maps[i]);
        ReleaseAnalysisImage(&images[i]);
        DestroyImage(&sources[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, SaturationScanTest,
                         ::testing::Values(Depth{IMAGEMODE_RGB16, IMAGEMODE_GRAY16, 60000, 1000},
                                           Depth{IMAGEMODE_RGB8, IMAGEMODE_GRAY8, 235, 4}));

}  // namespace
