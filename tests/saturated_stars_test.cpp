// Saturated stars: clipped cores with streaks of charge bleeding along their columns, cut by
// the frame's edge or round, next to unsaturated stars; and the quarter-size pass's positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/profile_gamma.h"
#include "detect/analysis_image.h"
#include "detect/light_source_table.h"
#include "detect/saturated_stars.h"
#include "detect/star_analysis.h"
#include "host/plugin_globals.h"
#include "test_support.h"

namespace {

// Gaussian stars whose half maximum lies at `radius`; a level above 1 is clipped into a plateau.
struct Star {
    double x, y, radius, level;
};

// A vertical streak of clipped charge through (x, y): `up` and `down` pixels long, fading over a
// few pixels at its ends.
struct Streak {
    double x, y, up, down, halfWidth;
};

class SaturatedStarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::PrepareImageState();
    }
    void TearDown() override {
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
        ReleaseProfileGammaCache();
        ReleaseGammaTables();
    }
    static double Light(const std::vector<Star> &stars, const std::vector<Streak> &streaks, int32_t x,
                        int32_t y) {
        double v = 0.0;
        for (const Star &s : stars) {
            const double d = std::hypot(x - s.x, y - s.y);
            const double sigma = s.radius / 1.1774;
            if (d < 8 * s.radius + 8) v += s.level * std::exp(-d * d / (2 * sigma * sigma));
        }
        for (const Streak &k : streaks) {
            const double dy = y - k.y;
            const double beyond = dy < 0 ? -dy - k.up : dy - k.down;
            const double along = beyond <= 0 ? 1.0 : std::exp(-beyond * beyond / 18.0);
            const double dx = x - k.x;
            v += 4.0 * along * std::exp(-dx * dx / (2 * k.halfWidth * k.halfWidth));
        }
        return v;
    }
    void MakeField(int32_t width, int32_t height, const std::vector<Star> &stars,
                   const std::vector<Streak> &streaks = {}) {
        const ImageRect rect{0, 0, width, height};
        ASSERT_TRUE(CreateImage(&image_, rect, rect, IMAGEMODE_RGB16, nullptr, true, false));
        uint64_t noise = 987654321;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                noise = noise * 6364136223846793005ull + 1442695040888963407ull;
                const double n = double(noise >> 40) / double(1 << 24) - 0.5;
                const double v = 0.05 + 0.002 * n + Light(stars, streaks, x, y);
                uint16_t *p = reinterpret_cast<uint16_t *>(PixelAddress(&image_, x, y));
                p[0] = p[1] = p[2] = uint16_t(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
                p[3] = 65535;
                *MaskAddress(&image_, x, y) = 255;
            }
    }
    void Analyse() {
        ASSERT_TRUE(analysis_.StartLightSourceTableInitialization(&image_));
        analysis_.WaitForLightSourceTableInitialization();
        ASSERT_EQ(CurrentResult(), 0);
    }
    std::vector<LightSource> Within(double x, double y, double dx, double up, double down) const {
        std::vector<LightSource> found;
        for (int64_t i = 0; i < analysis_.lightSourceTable.count; ++i) {
            const LightSource &s = analysis_.lightSourceTable.Entries()[i];
            if (std::fabs(s.x - x) <= dx && s.y >= y - up && s.y <= y + down) found.push_back(s);
        }
        return found;
    }
    // The star entries (no streak or other kind) in the box round (x, y), as Within takes it.
    std::vector<LightSource> StarsWithin(double x, double y, double dx, double up, double down) const {
        std::vector<LightSource> found = Within(x, y, dx, up, down);
        std::erase_if(found, [](const LightSource &s) { return s.kind != LIGHTSOURCE_STAR; });
        return found;
    }
    uint32_t BrightestWeight() const {
        uint32_t best = 0;
        for (int64_t i = 0; i < analysis_.lightSourceTable.count; ++i)
            best = std::max(best, analysis_.lightSourceTable.Entries()[i].brightness);
        return best;
    }
    Image image_;
    StarAnalysis analysis_;
};

// Each saturated region gives exactly one star on its core, the brightest of the frame, and
// nothing along its streak or at the streak's ends; the stars beside it are found as before.
TEST_F(SaturatedStarsTest, OneStarPerSaturatedRegionAndNoneAlongItsStreak) {
    struct Case {
        const char *name;
        Star star;
        Streak streak;  // up = down = 0: no streak
        double within;  // how close to its true centre the star must be
    };
    const Case cases[] = {
        {"streak longer up than down", {150.25, 170.5, 4.0, 8.0}, {150.25, 170.5, 80.0, 25.0, 1.5}, 1.0},
        {"streak longer down than up", {149.75, 120.0, 5.0, 30.0}, {149.75, 120.0, 20.0, 100.0, 1.2}, 1.0},
        {"round plateau", {150.5, 150.75, 3.0, 12.0}, {0, 0, 0, 0, 1}, 1.0},
        {"wide streak", {150.0, 150.0, 6.0, 20.0}, {150.0, 150.0, 60.0, 40.0, 2.5}, 1.0},
        // Half of it beyond the frame: its centre cannot be measured as well.
        {"cut by the left edge", {1.5, 150.0, 4.0, 10.0}, {1.5, 150.0, 50.0, 50.0, 1.5}, 3.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Star> stars = {c.star, {60.0, 60.0, 3.0, 0.6}, {240.0, 250.0, 2.5, 0.5}};
        std::vector<Streak> streaks;
        if (c.streak.up > 0) streaks.push_back(c.streak);
        // A separate star beside the streak, 12 pixels off its column.
        stars.push_back({c.star.x + 12.0, c.star.y - 30.0, 2.5, 0.5});
        MakeField(300, 320, stars, streaks);
        Analyse();

        const std::vector<LightSource> onStreak =
            Within(c.star.x, c.star.y, 6.0, c.streak.up + 20.0, c.streak.down + 20.0);
        ASSERT_EQ(onStreak.size(), 1u);
        const LightSource &s = onStreak[0];
        EXPECT_LT(std::hypot(s.x - std::max(c.star.x, 0.0), s.y - c.star.y), c.within) << s.x << "," << s.y;
        EXPECT_EQ(s.kind, LIGHTSOURCE_STAR);
        EXPECT_EQ(s.brightness, BrightestWeight());
        EXPECT_GT(s.radius, c.star.radius);
        // A star inside the frame reaches as far as its light: to where the Gaussian falls to a
        // tenth of the way from the sky (0.05) to the clip, the streak crossing the circles
        // notwithstanding.
        if (c.within == 1.0) {
            const double sigma = c.star.radius / 1.1774;
            EXPECT_NEAR(s.radius, sigma * std::sqrt(2.0 * std::log(c.star.level / (0.1 * 0.95))), 0.5);
        }

        for (const Star &other : std::vector<Star>(stars.begin() + 1, stars.end())) {
            if (other.x < 0) continue;
            const std::vector<LightSource> near = Within(other.x, other.y, 1.0, 1.0, 1.0);
            EXPECT_EQ(near.size(), 1u) << other.x << "," << other.y;
        }
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
    }
}

// Stars found in the quarter-size pass (measured radius above 24 pixels) land where the full-size pass
// would put them, whatever their sub-pixel position.
TEST_F(SaturatedStarsTest, QuarterSizeStarsLandOnTheirCentres) {
    const double offsets[][2] = {{0.0, 0.0}, {0.25, 0.5}, {0.5, 0.75}, {0.75, 0.25}, {0.5, 0.0}, {0.0, 0.5}};
    for (double radius : {40.0, 50.0, 64.0}) {
        std::vector<Star> stars;
        const double spacing = 5 * radius;
        for (size_t i = 0; i < std::size(offsets); ++i)
            stars.push_back({spacing * double(1 + i % 3) + offsets[i][0],
                             spacing * double(1 + i / 3) + offsets[i][1], radius, 0.9});
        MakeField(int32_t(spacing * 4), int32_t(spacing * 3), stars);
        Analyse();
        for (const Star &star : stars) {
            const std::vector<LightSource> found = Within(star.x, star.y, 4.0, 4.0, 4.0);
            ASSERT_EQ(found.size(), 1u) << radius << " at " << star.x << "," << star.y;
            EXPECT_GT(found[0].radius, 24.0) << "found in the quarter-size pass";
            EXPECT_LE(std::fabs(found[0].x - star.x), 0.5) << radius << " at " << star.x << "," << star.y;
            EXPECT_LE(std::fabs(found[0].y - star.y), 0.5) << radius << " at " << star.x << "," << star.y;
        }
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
    }
}

// A clipped star on the flank of a large soft one reaches as far as its own light: the circles
// around it that cross the large star's core hold that star's light, not its own.
TEST_F(SaturatedStarsTest, ClippedStarOnAGlareStarsFlankKeepsItsOwnReach) {
    const Star glare{150.0, 150.0, 25.0, 0.7}, clipped{166.0, 150.0, 2.5, 8.0};
    MakeField(300, 300, {glare, clipped});
    Analyse();
    const std::vector<LightSource> found = Within(clipped.x, clipped.y, 1.0, 1.0, 1.0);
    ASSERT_EQ(found.size(), 1u) << DumpLightSourceTable(analysis_.lightSourceTable);
    EXPECT_EQ(found[0].kind, LIGHTSOURCE_STAR);
    EXPECT_GT(found[0].radius, clipped.radius);
    // Taking the other's light, it reached 18.5 px, past the large star's centre 16 px away.
    EXPECT_LT(found[0].radius, clipped.x - glare.x - 5.0) << "short of the large star's core";
}

// A large soft star below full scale with a bright star on its flank, inside its
// half-height outline or across it: it is centred on its own light and is a star. Centred on
// the light around it, it was pulled toward a neighbour 17 px out, failed the profile test
// there, and the neighbour alone had effects.
TEST_F(SaturatedStarsTest, WideStarIsCentredOnItsOwnLightBesideABrightNeighbour) {
    struct Case {
        const char *name;
        Star neighbour;
    };
    const Case cases[] = {
        {"inside its outline", {167.0, 150.5, 3.0, 0.2}},
        {"across its outline", {174.0, 143.5, 3.0, 0.3}},
        {"clipped, across its outline", {172.0, 150.5, 2.5, 6.0}},
    };
    const Star wide{150.25, 150.5, 22.0, 0.75};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeField(300, 300, {wide, c.neighbour});
        Analyse();
        std::vector<LightSource> found = StarsWithin(wide.x, wide.y, 2.0, 2.0, 2.0);
        ASSERT_EQ(found.size(), 1u) << DumpLightSourceTable(analysis_.lightSourceTable);
        EXPECT_LE(std::hypot(found[0].x - wide.x, found[0].y - wide.y), 0.25) << found[0].x << "," << found[0].y;
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
    }
}

// A large soft star whose top clips only off its centre, lifted over full scale there by a faint
// star on it: the plateau is a piece of its top, and the star is centred on its own outline to
// the quarter-pixel step on each axis, not on the plateau's light (which put it half a pixel to
// a pixel off).
TEST_F(SaturatedStarsTest, SoftStarLiftedOverClippingOffItsCentreIsCentredOnItsOutline) {
    struct Case {
        const char *name;
        Star large, onIt;
    };
    const Case cases[] = {
        {"a soft top lifted over clipping", {150.25, 150.5, 10.0, 0.94}, {152.0, 151.5, 2.0, 0.1}},
        {"a wider one lifted further out", {150.25, 150.5, 12.0, 0.93}, {152.5, 151.0, 2.0, 0.12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeField(300, 300, {c.large, c.onIt});
        Analyse();
        std::vector<LightSource> found = StarsWithin(c.large.x, c.large.y, 6.0, 6.0, 6.0);
        ASSERT_EQ(found.size(), 1u) << DumpLightSourceTable(analysis_.lightSourceTable);
        EXPECT_LE(std::fabs(found[0].x - c.large.x), 0.25) << found[0].x << "," << found[0].y;
        EXPECT_LE(std::fabs(found[0].y - c.large.y), 0.25) << found[0].x << "," << found[0].y;
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
    }
}

// A bright star trailed by the sky's motion (a fixed-tripod frame) clips into a capsule, whose
// deepest pixels run along its middle as those of two clipped stars side by side do: it is one
// star, listed once at the middle of its trail, not a star at each end.
TEST_F(SaturatedStarsTest, TrailedClippedStarIsOneStarAtTheMiddleOfItsTrail) {
    struct Case {
        const char *name;
        double length, angle, level;  // trail length in pixels, direction in degrees, brightness
    };
    const Case cases[] = {
        {"12 px, along the rows", 12.0, 0.0, 1.5},
        {"20 px, diagonal", 20.0, 35.0, 1.5},
        {"30 px, along the columns", 30.0, 90.0, 1.5},
        {"12 px, far over full scale", 12.0, 0.0, 4.0},
        {"30 px, far over full scale", 30.0, 0.0, 8.0},
    };
    const double cx = 150.25, cy = 149.5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double ax = std::cos(c.angle * M_PI / 180.0), ay = std::sin(c.angle * M_PI / 180.0);
        std::vector<Star> trail;  // the star's light smeared in half-pixel steps along the trail
        for (double t = -c.length / 2; t <= c.length / 2 + 1e-9; t += 0.5)
            trail.push_back({cx + t * ax, cy + t * ay, 3.0, c.level});
        MakeField(300, 300, trail);
        Analyse();
        const double half = c.length / 2 + 10.0;
        std::vector<LightSource> near = StarsWithin(cx, cy, half, half, half);
        ASSERT_EQ(near.size(), 1u) << DumpLightSourceTable(analysis_.lightSourceTable);
        EXPECT_LT(std::hypot(near[0].x - cx, near[0].y - cy), 1.0) << near[0].x << "," << near[0].y;
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
    }
}

// A soft star whose top stays just below clipping, beside a clipped star whose plateau its light
// widens toward it: the clipped star's falloff takes the soft star's top (the light never climbs
// on the way there), so no later pass could find it. It is listed on its own centre; it was
// left out, and the clipped star listed 1.5 px toward it. The second soft star's top lies beyond
// that falloff and is found by the later passes: it is listed once.
TEST_F(SaturatedStarsTest, SoftStarWhoseTopAClippedNeighboursFalloffTakesIsListedOnItsCentre) {
    struct Case {
        const char *name;
        Star soft, clipped;
    };
    const Case cases[] = {
        {"11 px apart, diagonally", {150.25, 150.5, 9.5, 0.9}, {159.5, 143.75, 3.0, 20.0}},
        {"12 px apart, side by side", {150.75, 150.25, 11.0, 0.88}, {162.5, 150.5, 3.5, 12.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeField(300, 300, {c.soft, c.clipped});
        Analyse();
        std::vector<LightSource> found = StarsWithin(c.soft.x, c.soft.y, 1.0, 1.0, 1.0);
        std::erase_if(found, [&](const LightSource &s) { return std::hypot(s.x - c.soft.x, s.y - c.soft.y) > 1.0; });
        ASSERT_EQ(found.size(), 1u) << DumpLightSourceTable(analysis_.lightSourceTable);
        EXPECT_GT(found[0].radius, c.soft.radius);
        analysis_.StopLightSourceTableInitialization();
        DestroyImage(&image_);
    }
}

// Small bright stars below full scale (as most stars of a frame are) at sub-pixel positions spread
// over the pixel: each is found once, within half a pixel; the median distance from the true
// centres is within a quarter pixel, and the positions lean to no side (positions truncated to
// the quarter-pixel grid leaned up and left by a tenth of a pixel).
TEST_F(SaturatedStarsTest, BrightUnsaturatedStarsAreCentredWithinAQuarterPixel) {
    std::vector<Star> stars;
    for (int i = 0; i < 36; ++i) {
        const double fx = double((i * 7) % 10) / 10.0, fy = double((i * 3 + 1) % 10) / 10.0 + 0.05;
        stars.push_back({40.0 + 60.0 * (i % 6) + fx, 40.0 + 60.0 * (i / 6) + fy, 1.0 + 0.1 * (i % 7),
                         0.3 + 0.06 * (i % 6)});
    }
    MakeField(380, 380, stars);
    Analyse();
    std::vector<double> distances;
    double leanX = 0.0, leanY = 0.0;
    for (const Star &star : stars) {
        std::vector<LightSource> found = StarsWithin(star.x, star.y, 2.0, 2.0, 2.0);
        ASSERT_EQ(found.size(), 1u) << "at " << star.x << "," << star.y;
        distances.push_back(std::hypot(found[0].x - star.x, found[0].y - star.y));
        EXPECT_LE(distances.back(), 0.5) << "at " << star.x << "," << star.y;
        leanX += (found[0].x - star.x) / double(stars.size());
        leanY += (found[0].y - star.y) / double(stars.size());
    }
    std::nth_element(distances.begin(), distances.begin() + 18, distances.end());
    EXPECT_LE(distances[18], 0.25);
    EXPECT_LE(std::fabs(leanX), 0.075);
    EXPECT_LE(std::fabs(leanY), 0.075);
}

// A clipped region too wide to be a star is given back whole, and the light a clipped star
// beside it spreads stays claimed up to the pixel next to the region in the same row (the rows
// of the 400-pixel frame do not start on a word of the claim bits). The star's rows come first.
TEST_F(SaturatedStarsTest, RegionGivenBackLeavesItsNeighboursClaims) {
    constexpr int32_t kWidth = 400, kHeight = 300, kRegionLeft = 100, kRegionTop = 70;
    constexpr double kStarX = 92.0, kStarY = 70.0, kSigma = 4.0 / 1.1774;
    const ImageRect rect{0, 0, kWidth, kHeight};
    ASSERT_TRUE(CreateImage(&image_, rect, rect, IMAGEMODE_RGB16, nullptr, true, false));
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const double d2 = (x - kStarX) * (x - kStarX) + (y - kStarY) * (y - kStarY);
            double v = 1000.0 + 4.0 * 65535.0 * std::exp(-d2 / (2 * kSigma * kSigma));
            if (x >= kRegionLeft && y >= kRegionTop) v = 65535.0;
            uint16_t *p = reinterpret_cast<uint16_t *>(PixelAddress(&image_, x, y));
            p[0] = p[1] = p[2] = uint16_t(std::min(v, 65535.0));
            p[3] = 65535;
            *MaskAddress(&image_, x, y) = 255;
        }
    AnalysisImage analysis;
    ASSERT_TRUE(MakeAnalysisImage(&image_, rect, &analysis, nullptr));
    AnalysisPass pass;
    pass.image = &analysis;
    pass.peak = 65535;
    pass.fine = false;
    SaturationMap map;
    ASSERT_TRUE(FindSaturatedStars(pass, &map));

    EXPECT_TRUE(map.Claimed(int32_t(kStarX), int32_t(kStarY)));
    for (int32_t y = int32_t(kStarY) - 2; y <= int32_t(kStarY) + 2; ++y)
        EXPECT_TRUE(map.Claimed(kRegionLeft - 1, y)) << "row " << y;
    int64_t claimedInRegion = 0;
    for (int32_t y = kRegionTop; y < kHeight; ++y)
        for (int32_t x = kRegionLeft; x < kWidth; ++x) claimedInRegion += map.Claimed(x, y);
    EXPECT_EQ(claimedInRegion, 0);
    ReleaseSaturationMap(&map);
    ReleaseAnalysisImage(&analysis);
}

}  // namespace
