#include "detect/star_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "detect/light_source_table.h"
#include "detect/star_kernel.h"
#include "host/plugin_globals.h"
#include "image/profile_gamma.h"
#include "test_support.h"

namespace {

// A star of the test fields: centre, radius of its flat-topped, soft-edged profile, peak level
// (fraction of full scale) and colour.
struct TestStar {
    double x, y, radius, level;
    double red = 1.0, green = 1.0, blue = 1.0;
};

// Linear 16-bit fields with a noisy sky; pixel (i, j) samples the profiles at (i, j).
class StarFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::PrepareImageState();
    }
    void TearDown() override {
        analysis_.StopLightSourceTableInitialization();
        analysis_.threadCountOverride = 0;
        DestroyImage(&image_);
        ReleaseProfileGammaCache();
        ReleaseGammaTables();
    }
    static double Profile(const TestStar &s, double d) {
        // Gaussian whose half-maximum lies at the radius.
        const double sigma = s.radius / 1.1774;
        return std::exp(-d * d / (2 * sigma * sigma));
    }
    void MakeField(int32_t width, int32_t height, const std::vector<TestStar> &stars,
                   double sky = 0.05, bool selected = true) {
        const ImageRect rect{0, 0, width, height};
        ASSERT_TRUE(CreateImage(&image_, rect, rect, IMAGEMODE_RGB16, nullptr, true, false));
        uint64_t noise = 12345;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                noise = noise * 6364136223846793005ull + 1442695040888963407ull;
                const double n = double(noise >> 40) / double(1 << 24) - 0.5;
                double rgb[3] = {sky + 0.004 * n, sky + 0.004 * n, sky + 0.004 * n};
                for (const TestStar &s : stars) {
                    const double d = std::hypot(x - s.x, y - s.y);
                    if (d > 4 * s.radius + 4) continue;
                    const double v = s.level * Profile(s, d);
                    rgb[0] += v * s.red;
                    rgb[1] += v * s.green;
                    rgb[2] += v * s.blue;
                }
                uint16_t *p = reinterpret_cast<uint16_t *>(PixelAddress(&image_, x, y));
                for (int c = 0; c < 3; ++c) p[c] = uint16_t(std::clamp(rgb[c], 0.0, 1.0) * 65535.0 + 0.5);
                p[3] = 65535;
                *MaskAddress(&image_, x, y) = selected ? 255 : 0;
            }
    }
    // A frame without stars: the sky level at each pixel plus roughly normal noise of the given
    // deviation (a sum of four uniform numbers), as darks, biases and flats are.
    template <class Sky>
    void MakeStarless(int32_t width, int32_t height, Sky sky, double deviation) {
        const ImageRect rect{0, 0, width, height};
        ASSERT_TRUE(CreateImage(&image_, rect, rect, IMAGEMODE_RGB16, nullptr, true, false));
        uint64_t state = 99;
        auto uniform = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return double(state >> 40) / double(1 << 24);
        };
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint16_t *p = reinterpret_cast<uint16_t *>(PixelAddress(&image_, x, y));
                for (int c = 0; c < 3; ++c) {
                    const double n = (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508;
                    p[c] = uint16_t(std::clamp(SkyLevel(sky, x, y, c) + deviation * n, 0.0, 1.0) * 65535.0 + 0.5);
                }
                p[3] = 65535;
                *MaskAddress(&image_, x, y) = 255;
            }
    }
    // Analyses the image with each thread count in turn: every table equals the first (and,
    // when asked, the progress ends at its total). Gives the first table's listing.
    std::string ExpectTheSameTableFor(std::initializer_list<uint32_t> threadCounts, bool progressEnds = false) {
        std::string first;
        for (uint32_t threads : threadCounts) {
            analysis_.threadCountOverride = threads;
            Analyse();
            const std::string dump = DumpLightSourceTable(analysis_.lightSourceTable);
            if (first.empty())
                first = dump;
            else
                EXPECT_EQ(dump, first) << threads << " threads";
            if (progressEnds) {
                EXPECT_EQ(analysis_.analysisRowsDone.load(), analysis_.analysisRowsTotal) << threads << " threads";
            }
            analysis_.StopLightSourceTableInitialization();
        }
        return first;
    }
    // A grey sky gives the level of each channel, a coloured one each channel's own.
    template <class Sky>
    static double SkyLevel(Sky sky, int32_t x, int32_t y, int channel) {
        if constexpr (std::is_invocable_v<Sky, int32_t, int32_t, int>)
            return sky(x, y, channel);
        else
            return sky(x, y);
    }
    // Every pixel the same opaque, selected grey level (0: black).
    void MakeUniform(int32_t width, int32_t height, uint16_t level) {
        const ImageRect rect{0, 0, width, height};
        ASSERT_TRUE(CreateImage(&image_, rect, rect, IMAGEMODE_RGB16, nullptr, true, false));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint16_t *p = reinterpret_cast<uint16_t *>(PixelAddress(&image_, x, y));
                p[0] = p[1] = p[2] = level;
                p[3] = 65535;
                *MaskAddress(&image_, x, y) = 255;
            }
    }
    void Analyse() {
        ASSERT_TRUE(analysis_.StartLightSourceTableInitialization(&image_));
        analysis_.WaitForLightSourceTableInitialization();
        ASSERT_EQ(CurrentResult(), 0);
    }
    // The detected entry nearest to (x, y) within the distance, or null.
    const LightSource *Near(double x, double y, double within) const {
        const LightSource *best = nullptr;
        double bestD = within;
        for (int64_t i = 0; i < analysis_.lightSourceTable.count; ++i) {
            const LightSource &s = analysis_.lightSourceTable.Entries()[i];
            const double d = std::hypot(s.x - x, s.y - y);
            if (d < bestD) {
                bestD = d;
                best = &s;
            }
        }
        return best;
    }
    Image image_;
    StarAnalysis analysis_;
};

std::vector<TestStar> SmallStars() {
    return {{40.0, 40.0, 3.0, 0.8}, {120.25, 50.5, 4.0, 0.6}, {60.75, 130.0, 2.5, 0.4},
            {150.5, 140.25, 3.5, 0.3}, {30.5, 150.75, 2.0, 0.5}};
}

TEST_F(StarFieldTest, FindsIsolatedStarsAtTheirCentresBrightestFirst) {
    const std::vector<TestStar> stars = SmallStars();
    MakeField(200, 180, stars);
    Analyse();
    EXPECT_EQ(analysis_.lightSourceTable.complete, 1);
    const LightSource *brightest = Near(40.0, 40.0, 3.0);
    for (const TestStar &t : stars) {
        const LightSource *s = Near(t.x, t.y, 3.0);
        ASSERT_NE(s, nullptr) << t.x << "," << t.y;
        EXPECT_NEAR(s->x, t.x, 0.5);
        EXPECT_NEAR(s->y, t.y, 0.5);
        EXPECT_EQ(s->kind, LIGHTSOURCE_STAR);
        EXPECT_LE(s->brightness, brightest->brightness);
    }
    // Nothing is reported on the empty sky.
    for (int64_t i = 0; i < analysis_.lightSourceTable.count; ++i) {
        const LightSource &e = analysis_.lightSourceTable.Entries()[i];
        bool nearStar = false;
        for (const TestStar &t : stars) nearStar |= std::hypot(e.x - t.x, e.y - t.y) < 3.0;
        EXPECT_TRUE(nearStar) << e.x << "," << e.y;
    }
}

TEST_F(StarFieldTest, NoSelectedPixelGivesAnEmptyTable) {
    MakeField(120, 100, SmallStars(), 0.05, false);
    Analyse();
    EXPECT_EQ(analysis_.lightSourceTable.count, 0);
}

TEST_F(StarFieldTest, UniformBrightAreaYieldsNoStar) {
    MakeField(300, 260, {}, 0.6);
    Analyse();
    EXPECT_EQ(analysis_.lightSourceTable.count, 0);
}

TEST_F(StarFieldTest, BlackAndFlatFramesFinishWithAnEmptyCompleteTable) {
    for (uint16_t level : {uint16_t(0), uint16_t(30000)}) {
        MakeUniform(300, 260, level);
        Analyse();
        EXPECT_EQ(analysis_.lightSourceTable.count, 0) << level;
        EXPECT_EQ(analysis_.lightSourceTable.complete, 1) << level;
        EXPECT_EQ(analysis_.analysisRowsDone.load(), analysis_.analysisRowsTotal) << level << ": progress at its end";
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
    }
}

// Noise peaks are no stars: before the floor over the local sky, every one was measured and
// most became entries (a 1200 x 800 noise frame gave 131,028).
TEST_F(StarFieldTest, StarlessFramesGiveNoStars) {
    struct Case {
        const char *name;
        double (*sky)(int32_t, int32_t);
        double deviation;
    } cases[] = {
        {"noise", [](int32_t, int32_t) { return 0.1; }, 0.02},
        {"dark", [](int32_t, int32_t) { return 0.003; }, 0.001},
        {"vignetted flat",
         [](int32_t x, int32_t y) { return 0.5 - 0.25 * (std::pow(x - 200.0, 2) + std::pow(y - 150.0, 2)) / 62500.0; },
         0.005},
    };
    for (const Case &c : cases) {
        MakeStarless(400, 300, c.sky, c.deviation);
        Analyse();
        EXPECT_EQ(analysis_.lightSourceTable.count, 0) << c.name;
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
    }
}

TEST_F(StarFieldTest, SameTableForEveryThreadCountAndRun) {
    MakeField(200, 180, SmallStars());
    ExpectTheSameTableFor({1u, 2u, 8u, 2u});
}

// A star-less sky that brightens toward one corner, with faint noise: its candidates meet flat
// regions that reach across the bands, and the few noise pixels left outside them are listed.
// Which ones must not depend on how the bands' threads meet, and the progress ends at its total.
TEST_F(StarFieldTest, FlatSkyGivesTheSameTableForEveryThreadCountAndRun) {
    constexpr int32_t W = 1200, H = 800;
    MakeStarless(
        W, H,
        [](int32_t x, int32_t y, int c) {
            constexpr double base[3] = {0.050, 0.056, 0.068}, glow[3] = {0.028, 0.024, 0.017};
            return base[c] + glow[c] * (0.4 * (1.0 - x / double(W)) + 0.6 * y / double(H));
        },
        0.0005);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(SetImageProfile(&image_, srgb, false));
    const std::string first = ExpectTheSameTableFor({1u, 2u, 3u, 8u, 2u, 3u, 8u}, true);
    EXPECT_NE(first.find("LightSourceTable[0000]"), std::string::npos) << "the frame should list noise pixels";
    DestroyImage(&image_);
    cmsCloseProfile(srgb);
}

// Each analysis keeps its own table, progress and statistics source: two running at once on
// different fields find what each finds alone.
TEST_F(StarFieldTest, TwoAnalysesAtOnceFindWhatEachFindsAlone) {
    MakeField(200, 180, SmallStars());
    Image first = image_;  // the pixels move with the record
    image_ = Image{};
    MakeField(160, 220, {{50.0, 60.0, 3.0, 0.7}, {110.5, 170.25, 4.5, 0.9}});
    StarAnalysis other;
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(other.StartLightSourceTableInitialization(i == 0 ? &first : &image_));
        other.WaitForLightSourceTableInitialization();
        alone[i] = DumpLightSourceTable(other.lightSourceTable);
        other.StopLightSourceTableInitialization();
    }
    ASSERT_NE(alone[0], alone[1]);

    ASSERT_TRUE(other.StartLightSourceTableInitialization(&first));
    ASSERT_TRUE(analysis_.StartLightSourceTableInitialization(&image_));
    other.WaitForLightSourceTableInitialization();
    analysis_.WaitForLightSourceTableInitialization();
    EXPECT_EQ(CurrentResult(), 0);
    EXPECT_EQ(DumpLightSourceTable(other.lightSourceTable), alone[0]);
    EXPECT_EQ(DumpLightSourceTable(analysis_.lightSourceTable), alone[1]);
    EXPECT_EQ(other.analysisRowsDone.load(), other.analysisRowsTotal);
    EXPECT_EQ(analysis_.analysisRowsDone.load(), analysis_.analysisRowsTotal);
    other.StopLightSourceTableInitialization();
    DestroyImage(&first);
}

TEST_F(StarFieldTest, TerminateStopsTheTaskAndEmptiesTheTable) {
    MakeField(200, 180, SmallStars());
    ASSERT_TRUE(analysis_.StartLightSourceTableInitialization(&image_));
    analysis_.StopLightSourceTableInitialization();
    EXPECT_EQ(analysis_.lightSourceTable.count, 0);
    EXPECT_EQ(CurrentResult(), 0);
    EXPECT_FALSE(analysis_.terminateAnalysis.load());
}

// Entries within the distance of (x, y).
int64_t CountNear(const LightSourceTable &table, double x, double y, double within) {
    int64_t n = 0;
    for (int64_t i = 0; i < table.count; ++i)
        n += std::hypot(table.Entries()[i].x - x, table.Entries()[i].y - y) < within;
    return n;
}

// Large stars are the bright ones: each of these is the brightest object of its field. A wide
// star's radius is how far its light reaches: to a tenth of its height over the sky, 2.146
// deviations of a Gaussian (18.2 px for a half maximum at 10 px).
TEST_F(StarFieldTest, RadiusTenStarIsMeasuredOnceInTheFinePass) {
    std::vector<TestStar> stars = SmallStars();
    stars.push_back({100.25, 90.5, 10.0, 0.9});
    MakeField(200, 180, stars);
    Analyse();
    const LightSource *big = Near(100.25, 90.5, 3.0);
    ASSERT_NE(big, nullptr);
    EXPECT_NEAR(big->x, 100.25, 0.5);
    EXPECT_NEAR(big->y, 90.5, 0.5);
    EXPECT_EQ(big->kind, LIGHTSOURCE_STAR);
    EXPECT_NEAR(big->radius, 18.2, 0.5);
    EXPECT_EQ(CountNear(analysis_.lightSourceTable, 100.25, 90.5, 20.0), 1);
}

TEST_F(StarFieldTest, RadiusFortyStarIsFoundInTheCoarsePassAndNotAgain) {
    MakeField(400, 360, {{200.25, 180.5, 40.0, 0.9}, {40.0, 40.0, 3.0, 0.6}});
    Analyse();
    const LightSource *big = Near(200.25, 180.5, 3.0);
    ASSERT_NE(big, nullptr);
    EXPECT_GT(big->radius, 24.0) << "kept by the quarter-size pass only when above 6 reduced pixels";
    EXPECT_NEAR(big->x, 200.25, 0.5);
    EXPECT_NEAR(big->y, 180.5, 0.5);
    EXPECT_EQ(big->kind, LIGHTSOURCE_STAR);
    EXPECT_EQ(CountNear(analysis_.lightSourceTable, 200.25, 180.5, 80.0), 1) << "full-size candidates inside it are rejected";
    EXPECT_NE(Near(40.0, 40.0, 0.5), nullptr);
}

TEST(StarProfileTest, NumericCases) {
    EXPECT_TRUE(StarProfilePasses(0.9, 0.8, 0.7, 0.1));
    EXPECT_FALSE(StarProfilePasses(0.9, 0.8, 0.7, 0.6));
    EXPECT_FALSE(StarProfilePasses(0.6, 0.5, 0.4, 0.0)) << "core below 0.7";
}

}  // namespace
