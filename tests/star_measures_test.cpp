#include "detect/star_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/plugin_globals.h"

namespace {

// A flat-topped star with a one-pixel soft edge on a dark sky, read through the installed
// analysis source.
class RadiusFitTest : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 96;
    static constexpr double kCentre = 48.25;
    static constexpr uint32_t kSky = 0x0C0000;

    void SetUp() override {
        UseModuleResultCell();
        InitializeBufferUsage();
        ASSERT_TRUE(CreateAnalysisTemplates(&templates_));
        pass_.templates = &templates_;
        pass_.source = &source_;
    }
    void TearDown() override { ReleaseAnalysisTemplates(&templates_); }

    static void Read(const void *context, int32_t x, int32_t y, uint32_t out[3]) {
        const auto *levels = static_cast<const std::vector<uint32_t> *>(context);
        out[0] = out[1] = out[2] = (*levels)[size_t(y * kSize + x)];
    }
    // The star's plateau at `level`, the image's brightest pixel at `peak`.
    void Paint(double radius, uint32_t level, uint32_t peak) {
        levels_.assign(size_t(kSize * kSize), kSky);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                const double d = std::hypot(x - kCentre, y - kCentre);
                const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
                levels_[size_t(y * kSize + x)] = uint32_t(kSky + cover * (level - kSky));
            }
        levels_[0] = peak;
        pass_.peak = peak;
        source_ = {Read, &levels_, {0, 0, kSize, kSize}};
    }
    // Fits repeatedly, as the refinement does, until the radius settles.
    double FitFrom(double radius) {
        StarEstimate star{kCentre, kCentre, radius};
        for (int i = 0; i < 40; ++i) {
            const Measure changed = FitRadius(pass_, &star);
            EXPECT_NE(changed, Measure::kFailed);
            if (changed != Measure::kYes) break;
        }
        return star.radius;
    }

    AnalysisTemplates templates_;
    AnalysisPass pass_;
    ShapeAnalysisSource source_;
    std::vector<uint32_t> levels_;
};

TEST_F(RadiusFitTest, SettlesAtTheEdgeOfAStarAtThePeakFromEitherSide) {
    for (double radius : {10.0, 25.0}) {
        Paint(radius, 0xFFFFFF, 0xFFFFFF);
        for (double start : {radius * 0.6, radius * 1.3}) {
            const double fitted = FitFrom(start);
            EXPECT_NEAR(fitted, radius, 1.0) << "radius " << radius << " from " << start;
        }
    }
}

// The core must reach 81 % of the image's peak above the background: a large star whose plateau
// stays well below the brightest pixel of the image is shrunk to a small radius, not measured.
TEST_F(RadiusFitTest, ShrinksAStarWhoseCoreStaysBelowThePeak) {
    Paint(10.0, 0x999999, 0xFFFFFF);
    EXPECT_LT(FitFrom(10.0), 2.0);
}

}  // namespace
