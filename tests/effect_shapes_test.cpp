/*
 * Tests the builders that turn effect settings into star shapes: spikes, soft flares and ring
 * flares, each stored as quarter-pixel variant entries of a Shape. The fixture builds an EffectRun
 * with no host record, sets a 30-pixel length and turns off secondary spikes. Generate then
 * derives the rendering parameters from those settings, clears one entry and calls the shape's own
 * createSubShape. Other tests drive EnsureSubShape and the spike builder AddSpike directly, issue
 * concurrent requests, and call GenerateFinalEffectShapes, whose cancellation is read from the
 * module result cell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/filter_run.h"
#include "effects/flare_shapes.h"
#include "effects/spike_shape.h"
#include "host/host_progress.h"
#include "host/plugin_globals.h"

namespace {

// An entry with no buffer gives an empty list, so a shape that drew nothing compares as empty
// instead of being read through a null pointer.
std::vector<ShapePixel> PixelsOf(const SubShapeEntry &entry) {
    if (!entry.pixels.data) return {};
    return {entry.Pixels(), entry.Pixels() + entry.count};
}

// Exact equality on every field (offset, the three channels, weight), because the tests below
// expect bit-identical output.
bool SamePixel(const ShapePixel &a, const ShapePixel &b) {
    return a.dx == b.dx && a.dy == b.dy && a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 &&
           a.weight == b.weight;
}

bool SameList(const std::vector<ShapePixel> &a, const std::vector<ShapePixel> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SamePixel(a[i], b[i])) return false;
    return true;
}

class EffectShapesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A zero result lets generation proceed; the cancellation test sets kHostUserCanceledErr
        // and then restores zero.
        UseModuleResultCell();
        SetResult(0);
        // The 2048 threshold is the lower bound that SpikePixelsStayInsideTheirBox checks every
        // spike weight against.
        run_ = std::make_unique<EffectRun>(FilterRun{.maximumExtent = 400, .pixelThreshold = 2048, .imageMode = 3});
        settings_ = kDefaultSettings;
        // Thirty pixels makes the rays long enough for the 20-pixel checks. With secondary spikes
        // off, the spike shape holds only the primary rays unless a test enables them.
        settings_.length = 30;
        settings_.secondarySpikeIntensity = 0;
        // No host: the progress this thread shows goes nowhere (a record left by an earlier
        // host session would be stale).
        gFilterRecord = nullptr;
        InitializeImageEditorProgressBar();
    }
    void TearDown() override {
        ShutdownImageEditorProgressBar();
        run_.reset();
    }

    // Generates one variant of a shape from the current settings.
    std::vector<ShapePixel> Generate(Shape &shape, int32_t xq = 0, int32_t yq = 0) {
        // Deriving the parameters on every call lets a change to settings_ between calls take
        // effect.
        run_->shapeParameters = FinalRenderingParameters(settings_);
        // Clearing forces createSubShape to generate again instead of keeping the variant from an
        // earlier call.
        ClearSubShapeEntry(&shape.entries[xq][yq]);
        EXPECT_TRUE(shape.createSubShape(&shape, xq, yq));
        return PixelsOf(shape.entries[xq][yq]);
    }

    std::unique_ptr<EffectRun> run_;
    ParameterSet settings_{};
};

TEST_F(EffectShapesTest, LengthZeroGivesEmptyShapes) {
    settings_.length = 0;
    EXPECT_TRUE(Generate(run_->spikeShape).empty());
    EXPECT_TRUE(Generate(run_->softFlareShape).empty());
    EXPECT_TRUE(Generate(run_->ringFlareShape).empty());
    // Both generators draw nothing, yet the spike entry is recorded as created while the soft
    // flare entry stays uncreated.
    EXPECT_EQ(run_->spikeShape.entries[0][0].created, 1);
    EXPECT_EQ(run_->softFlareShape.entries[0][0].created, 0);
}

// Without primaries the list is the full list without the primary rays: the mini-spikes keep
// their pixels and, within every row, their order.
TEST_F(EffectShapesTest, IntensityZeroLeavesOnlyTheMiniSpikes) {
    settings_.secondarySpikeIntensity = 60;
    const std::vector<ShapePixel> all = Generate(run_->spikeShape);
    settings_.intensity = 0;
    const std::vector<ShapePixel> minis = Generate(run_->spikeShape);
    ASSERT_FALSE(minis.empty());
    ASSERT_LT(minis.size(), all.size());
    std::vector<ShapePixel> cut;
    // Ordered subsequence match: i advances on each pixel of all that equals the next mini-spike
    // pixel, and every other pixel goes to cut. Reaching minis.size() proves the mini-spikes
    // appear in the same order.
    size_t i = 0;
    for (const ShapePixel &p : all) {
        if (i < minis.size() && SamePixel(minis[i], p))
            ++i;
        else
            cut.push_back(p);
    }
    ASSERT_EQ(i, minis.size()) << "the mini-spikes are the full list with pixels left out";
    // What was cut is the four primary rays: long, along the axes.
    int along = 0;
    for (const ShapePixel &p : cut) along += (p.dx == 0 || p.dy == 0) ? 1 : 0;
    // Four rays of a 30-pixel length give well over 20 on-axis pixels each, so at least 80 cut
    // pixels must lie on dx 0 or dy 0.
    EXPECT_GE(along, 4 * 20);

    settings_.secondarySpikeIntensity = 0;
    EXPECT_TRUE(Generate(run_->spikeShape).empty());
}

TEST_F(EffectShapesTest, OnePointAtAngleZeroPointsUpFromTheRowAbove) {
    settings_.numberOfPoints = 1;
    settings_.angle = 0;
    const std::vector<ShapePixel> ray = Generate(run_->spikeShape);
    ASSERT_GT(ray.size(), 20u);
    int topmost = 0;
    bool hasRowAbove = false;
    for (const ShapePixel &p : ray) {
        // Angle 0 points up, so every pixel lies above the star's row and within three columns of
        // it. The ray starts at (0, -1).
        EXPECT_LE(p.dy, -1);
        EXPECT_LE(std::abs(p.dx), 3);
        topmost = std::min<int>(topmost, p.dy);
        hasRowAbove |= (p.dx == 0 && p.dy == -1);
    }
    EXPECT_TRUE(hasRowAbove);
    EXPECT_LE(topmost, -20);
    const SubShapeEntry &entry = run_->spikeShape.entries[0][0];
    EXPECT_LE(entry.top, topmost);
    // Bottom is an exclusive bound (see the box checks below), so 0 means the box ends just above
    // the star's own row.
    EXPECT_EQ(entry.bottom, 0);
}

// Rays toward negative positions start one pixel out; toward positive ones they include the
// star's own column or row.
TEST_F(EffectShapesTest, RaysTowardNegativePositionsStartOnePixelOut) {
    struct Case {
        int16_t angle;
        bool includesOwnLine;
        bool vertical;
    };
    // Angle 0 points up (as the previous test shows) and 1800 is the opposite vertical; 900 and
    // 2700 are the horizontal pair, so their own line is checked in dx.
    const Case cases[] = {{0, false, true}, {900, true, false}, {1800, true, true},
                          {2700, false, false}};
    settings_.numberOfPoints = 1;
    for (const Case &c : cases) {
        settings_.angle = c.angle;
        const std::vector<ShapePixel> ray = Generate(run_->spikeShape);
        ASSERT_FALSE(ray.empty());
        bool ownLine = false;
        // A ray includes its own line if any pixel sits on the star's row (for vertical rays) or
        // column (for horizontal rays).
        for (const ShapePixel &p : ray) ownLine |= (c.vertical ? p.dy : p.dx) == 0;
        EXPECT_EQ(ownLine, c.includesOwnLine) << "angle " << c.angle;
    }
}

TEST_F(EffectShapesTest, RainbowColoursAndGrayImages) {
    settings_.rainbowIntensity = 0;
    // With no rainbow, every channel holds 0xFFFFFFFE, the value the shape pixels use for white.
    for (const ShapePixel &p : Generate(run_->spikeShape))
        ASSERT_TRUE(p.c0 == 0xFFFFFFFE && p.c1 == 0xFFFFFFFE && p.c2 == 0xFFFFFFFE);

    settings_.rainbowIntensity = 100;
    settings_.rainbowFrequency = 90;
    std::vector<ShapePixel> coloured = Generate(run_->spikeShape);
    bool white = false, tinted = false;
    for (const ShapePixel &p : coloured) {
        // Only the centre pixel has to stay white; tinted is set by any pixel whose channels
        // differ.
        if (p.dx == 0 && p.dy == 0) white |= p.c0 == 0xFFFFFFFE && p.c1 == 0xFFFFFFFE && p.c2 == 0xFFFFFFFE;
        tinted |= p.c0 != p.c1 || p.c1 != p.c2;
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(tinted);

    // Changing only the run's image mode must collapse every pixel to three equal channels.
    run_->EffectImageMode = 10;
    for (const ShapePixel &p : Generate(run_->spikeShape)) ASSERT_TRUE(p.c0 == p.c1 && p.c1 == p.c2);
}

// A frequency above 100 must not divide by zero or a negative number: it cycles as fast as 100.
TEST_F(EffectShapesTest, RainbowFrequencyAboveHundredCyclesAsHundred) {
    settings_.rainbowIntensity = 100;
    settings_.rainbowFrequency = 100;
    const std::vector<ShapePixel> hundred = Generate(run_->spikeShape);
    // 32767 is the int16_t maximum, the largest frequency the setting can hold.
    for (int16_t frequency : {101, 150, 32767}) {
        settings_.rainbowFrequency = frequency;
        EXPECT_TRUE(SameList(Generate(run_->spikeShape), hundred)) << frequency;
    }
}

TEST_F(EffectShapesTest, VariantsFollowTheQuarterPixelOffset) {
    run_->shapeParameters = FinalRenderingParameters(settings_);
    // The variant index is the fractional part in quarters: 10.5 gives 2 and 3.0 gives 0, so
    // [2][0]; 7.75 gives 3 and 2.25 gives 1, so [3][1].
    EXPECT_EQ(EnsureSubShape(&run_->spikeShape, 10.5, 3.0, SHAPEUSER_DRAW), &run_->spikeShape.entries[2][0]);
    EXPECT_EQ(EnsureSubShape(&run_->spikeShape, 7.75, 2.25, SHAPEUSER_DRAW), &run_->spikeShape.entries[3][1]);
    // The soft flare keeps a single variant, so any offset maps to [0][0] and no other entry is
    // created.
    EXPECT_EQ(EnsureSubShape(&run_->softFlareShape, 10.5, 3.75, SHAPEUSER_DRAW),
              &run_->softFlareShape.entries[0][0]);
    EXPECT_EQ(run_->softFlareShape.entries[2][3].created, 0);
}

TEST_F(EffectShapesTest, MirroredColumnsEqualTheGeneralWalk) {
    for (int32_t length : {5, 40, 100}) {
        for (uint32_t threshold : {0u, 2048u}) {
            SpikeStyle style;
            style.pixelThreshold = threshold;
            style.maximumExtent = 400;
            style.rainbowIntensity = 80;
            SubShapeEntry shortcut, general;
            // The same spike is built twice, first with SpikeStyle's default mirroredColumns and
            // then with it false. The two lists and boxes must match.
            ASSERT_TRUE(AddSpike(&shortcut, style, 0, 0, 900, 0.135, 0.75, length, 0x80000000u));
            style.mirroredColumns = false;
            ASSERT_TRUE(AddSpike(&general, style, 0, 0, 900, 0.135, 0.75, length, 0x80000000u));
            EXPECT_GT(shortcut.count, 10u);
            EXPECT_TRUE(SameList(PixelsOf(shortcut), PixelsOf(general))) << length;
            EXPECT_EQ(shortcut.left, general.left);
            EXPECT_EQ(shortcut.top, general.top);
            EXPECT_EQ(shortcut.right, general.right);
            EXPECT_EQ(shortcut.bottom, general.bottom);
            // AddSpike allocates each entry's buffer, and the test releases it because these
            // entries belong to no Shape.
            DeallocateBuffer(&shortcut.pixels);
            DeallocateBuffer(&general.pixels);
        }
    }
}

TEST_F(EffectShapesTest, SpikePixelsStayInsideTheirBox) {
    settings_.secondarySpikeIntensity = 40;
    settings_.angle = 123;
    // q takes the values 0, 5, 10 and 15, giving the diagonal variants [0][0], [1][1], [2][2] and
    // [3][3].
    for (int32_t q = 0; q < 16; q += 5) {
        const std::vector<ShapePixel> pixels = Generate(run_->spikeShape, q / 4, q % 4);
        const SubShapeEntry &e = run_->spikeShape.entries[q / 4][q % 4];
        for (const ShapePixel &p : pixels) {
            // Left and top are inclusive bounds, right and bottom exclusive.
            ASSERT_TRUE(p.dx >= e.left && p.dx < e.right && p.dy >= e.top && p.dy < e.bottom);
            // No pixel at or below the run's 2048 threshold is kept.
            ASSERT_GT(p.weight, 2048u);
        }
    }
}

TEST_F(EffectShapesTest, SoftFlareIsARoundWhiteDisc) {
    settings_.length = 40;
    Generate(run_->softFlareShape, 3, 2);  // whatever the offset, the one variant is [0][0]
    const SubShapeEntry &e = run_->softFlareShape.entries[0][0];
    const std::vector<ShapePixel> flare = PixelsOf(e);
    ASSERT_EQ(e.created, 1);
    ASSERT_FALSE(flare.empty());
    const auto atCentre = [](const ShapePixel &p) { return p.dx == 0 && p.dy == 0; };
    ASSERT_EQ(std::count_if(flare.begin(), flare.end(), atCentre), 1);
    const uint32_t centre = std::find_if(flare.begin(), flare.end(), atCentre)->weight;
    int64_t sumX = 0, sumY = 0;
    for (const ShapePixel &p : flare) {
        ASSERT_LE(p.weight, centre);
        ASSERT_TRUE(p.c0 == 0xFFFFFFFE && p.c1 == 0xFFFFFFFE && p.c2 == 0xFFFFFFFE);
        ASSERT_TRUE(p.dx >= e.left && p.dx < e.right && p.dy >= e.top && p.dy < e.bottom);
        sumX += p.dx;
        sumY += p.dy;
    }
    // A disc centred on the star sums to zero in both directions.
    EXPECT_EQ(sumX, 0);
    EXPECT_EQ(sumY, 0);
    // With an exclusive right edge, a radius of r gives left -r and right r + 1.
    EXPECT_EQ(e.right, -e.left + 1);
}

TEST_F(EffectShapesTest, RingFlareLiesBetweenItsRadii) {
    settings_.length = 30;
    // A zero threshold keeps the faint inner and outer edges, so the radius bounds are tested at
    // the ring's full extent.
    run_->PixelThreshold = 0;
    const std::vector<ShapePixel> ring = Generate(run_->ringFlareShape, 2, 0);
    ASSERT_FALSE(ring.empty());
    // With length 30 the scale is 55²/100 + 1 = 31.25. The ring must then lie between about 15.6
    // and 53.9 pixels out, and peak near 26.6.
    const double scale = 55.0 * 55.0 * 0.01 + 1.0;  // (length + 25)^2 / 100 + 1
    double peakDistance = 0;
    uint32_t peak = 0;
    for (const ShapePixel &p : ring) {
        // Variant [2][0] is the half-pixel x offset, so distances are measured from dx 0.5.
        const double u = std::hypot(p.dx - 0.5, double(p.dy));  // centre at x + 0.5
        ASSERT_GE(u, 0.5 * scale - 0.1);
        ASSERT_LE(u, 1.725 * scale + 0.1);
        if (p.weight > peak) {
            peak = p.weight;
            peakDistance = u;
        }
    }
    EXPECT_NEAR(peakDistance, 0.85 * scale, 0.5);
    EXPECT_LE(peak, 0x3FFFFFu);
}

// Two threads that need the same missing variant: one generates it, the other waits for it.
TEST_F(EffectShapesTest, ConcurrentRequestsGenerateAVariantOnce) {
    // The counter is static because the lambda captures nothing, which lets it convert to the
    // createSubShape function pointer.
    static std::atomic<int> calls{0};
    calls = 0;
    run_->spikeShape.createSubShape = [](Shape *shape, int32_t xq, int32_t yq) {
        calls.fetch_add(1);
        // The delay keeps the first generation running while the other thread asks for the same
        // entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return CreateSpikeSubShape(shape, xq, yq);
    };
    run_->shapeParameters = FinalRenderingParameters(settings_);
    SubShapeEntry *seen[2] = {};
    // Both offsets fall in the same quarters (x .25 gives 1, y .5 gives 2), so both threads need
    // entry [1][2].
    std::thread a([&] { seen[0] = EnsureSubShape(&run_->spikeShape, 1.25, 1.5, SHAPEUSER_DRAW); });
    std::thread b([&] { seen[1] = EnsureSubShape(&run_->spikeShape, 4.25, 9.5, SHAPEUSER_DRAW); });
    a.join();
    b.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen[0], &run_->spikeShape.entries[1][2]);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_GT(seen[0]->count, 0u);
}

TEST_F(EffectShapesTest, FinalShapesAreGeneratedPerOffsetAndStopOnCancel) {
    settings_.length = 20;
    run_->shapeParameters = FinalRenderingParameters(settings_);
    ASSERT_TRUE(GenerateFinalEffectShapes(*run_, 1, 3));
    EXPECT_EQ(run_->spikeShape.entries[1][3].created, 1);
    EXPECT_EQ(run_->ringFlareShape.entries[1][3].created, 1);
    // The soft flare has only the [0][0] variant, so it is made only for offset (0, 0).
    EXPECT_EQ(run_->softFlareShape.entries[0][0].created, 0);  // only made for offset (0, 0)
    ASSERT_TRUE(GenerateFinalEffectShapes(*run_, 0, 0));
    EXPECT_EQ(run_->softFlareShape.entries[0][0].created, 1);

    // A cancelled result makes the call fail. It is reset so that teardown and later tests see
    // zero.
    SetResult(kHostUserCanceledErr);
    EXPECT_FALSE(GenerateFinalEffectShapes(*run_, 2, 2));
    SetResult(0);
}

}  // namespace
