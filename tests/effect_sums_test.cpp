// Effect tiles summed in floats against the straightforward reference: every shape pixel of
// every star added one at a time through the tile's own storage, in table order (DrawShapeInto).
// The two differ only by the reference's rounding after each addition, and by the half-float
// light of the span form: at most one code in 8-bit tiles and 64 codes in 16-bit and float ones
// (on the 16-bit scale), and not at all where no effect reached.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "detect/light_source_table.h"
#include "effects/effect_accumulator.h"
#include "effects/effect_painting.h"
#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/filter_run.h"
#include "effects/shape_spans.h"
#include "effects/star_effects.h"
#include "host/host_progress.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"
#include "platform/sync.h"

namespace {

constexpr uint32_t kOne = 0xFFFFFFFE;
constexpr int32_t kWidth = 160, kHeight = 120;

// A crowded field: stars of both painted kinds with varied brightness, colour and position.
std::vector<LightSource> GeneratedStars() {
    std::vector<LightSource> stars;
    uint32_t state = 2024;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 40; ++i) {
        LightSource s{};
        s.x = double(next() % (kWidth * 4)) / 4.0;
        s.y = double(next() % (kHeight * 4)) / 4.0;
        s.radius = 2;
        s.radiusSquared = 4;
        s.brightness = 0x100000 + next() % 0xE00000;
        s.red = 0x80000000u + next() % 0x7FFFFFFEu;
        s.green = 0x80000000u + next() % 0x7FFFFFFEu;
        s.blue = 0x80000000u + next() % 0x7FFFFFFEu;
        s.intensityFactor = 0x40000000u + next() % 0xBFFFFFFEu;
        s.kind = i % 5 == 0 ? LIGHTSOURCE_USER : LIGHTSOURCE_STAR;
        s.savedKind = s.kind;
        stars.push_back(s);
    }
    std::sort(stars.begin(), stars.end(), [](const LightSource &a, const LightSource &b) { return a.y < b.y; });
    return stars;
}

// Runs the progress calls this thread has queued, with no host attached.
void DrainQueuedProgress() {
    FilterRecord *record = gFilterRecord;
    gFilterRecord = nullptr;
    platform::Event *event = platform::CreateEvent(true, false);
    while (platform::WaitForSingleObject(platform::AsWaitable(event), 0, true) == platform::WAIT_IO_COMPLETION) {
    }
    platform::CloseHandle(platform::AsWaitable(event));
    gFilterRecord = record;
}

// The reference: the three passes, star after star, pixel after pixel.
void PaintReference(Image *tile, EffectRun &run) {
    const ImageSample black{0, 0, 0, kOne, kOne};
    FillImageRect(tile, black, tile->imageRect);
    const RenderingParameterSet &parameters = run.shapeParameters;
    const LightSourceTable &stars = *run.stars;
    const uint32_t quantityThreshold = QuantityThreshold(stars, parameters.settings.quantity);
    const ParameterSet &p = parameters.settings;
    struct Pass {
        EffectShape *shape;
        bool enabled;
        uint32_t EffectAlphas::*alpha;
    } passes[3] = {{&run.spikeShape, p.intensity >= 1 || p.secondarySpikeIntensity >= 1, &EffectAlphas::spikes},
                   {&run.softFlareShape, p.softFlareIntensity >= 1, &EffectAlphas::softFlare},
                   {&run.ringFlareShape, p.ringFlareIntensity >= 1, &EffectAlphas::ringFlare}};
    for (const Pass &pass : passes) {
        if (!pass.enabled || p.length < 1) continue;
        for (int64_t i = 0; i < stars.count; ++i) {
            const LightSource &star = stars.Entries()[i];
            if (!LightSourceHasEffects(star, quantityThreshold)) continue;
            const uint32_t alpha = StarEffectAlphas(star, quantityThreshold, p, run.PixelThreshold).*pass.alpha;
            if (alpha <= run.PixelThreshold) continue;
            const StarColor c = StarEffectColor(star, parameters, run.Grayscale());
            ASSERT_TRUE(DrawShapeInto(tile, pass.shape, {c.red, c.green, c.blue, alpha}, star.x, star.y, tile->imageRect));
        }
    }
}

// A channel's code on a common scale: 8-bit codes as they are, 16-bit codes and floats on the
// 16-bit scale.
double CodeAt(const Image &tile, int32_t x, int32_t y, int channel) {
    const uint8_t *pixel = PixelAddress(&tile, x, y);
    if (tile.bytesPerChannel == 1) return pixel[channel];
    if (tile.bytesPerChannel == 2) return reinterpret_cast<const uint16_t *>(pixel)[channel];
    return double(reinterpret_cast<const float *>(pixel)[channel]) * 65535.0;
}

struct SumsCase {
    const char *name;
    uint32_t mode;
    uint32_t pixelThreshold;
    double bound;  // codes
};

class EffectSumsTest : public ::testing::TestWithParam<SumsCase> {
protected:
    void SetUp() override {
        UseModuleResultCell();
        SetResult(0);
        // No host: the progress this thread shows goes nowhere (a record left by an earlier
        // host session would be stale).
        gFilterRecord = nullptr;
        InitializeImageEditorProgressBar();
        InitializeGammaTables();
        profile_ = cmsCreate_sRGBProfile();
        const std::vector<LightSource> stars = GeneratedStars();
        ASSERT_EQ(ReallocateBuffer(stars.size() * sizeof(LightSource), &stars_.entries), 0);
        for (const LightSource &s : stars) stars_.Entries()[stars_.count++] = s;
        stars_.brightMin = 0x100000;
        stars_.brightMax = 0xF00000;
    }
    void TearDown() override {
        DrainQueuedProgress();
        ShutdownImageEditorProgressBar();
        EmptyLightSourceTable(&stars_);
        cmsCloseProfile(profile_);
        ReleaseGammaTables();
    }
    cmsHPROFILE profile_ = nullptr;
    LightSourceTable stars_;
};

// Settings under which many more contributions overlap than at Default Settings.
ParameterSet CrowdedSettings() {
    ParameterSet crowded = kDefaultSettings;
    crowded.quantity = 100;
    crowded.length = 70;
    crowded.rainbowIntensity = 80;
    return crowded;
}

TEST_P(EffectSumsTest, SummedTilesStayWithinTheBoundOfTheReference) {
    const SumsCase c = GetParam();
    // Default Settings, and a crowded variant where many more contributions overlap.
    for (const ParameterSet &settings : {kDefaultSettings, CrowdedSettings()}) {
        EffectRun run(FilterRun{.stars = &stars_, .parameters = settings, .maximumExtent = 200,
                                .pixelThreshold = c.pixelThreshold, .imageMode = c.mode});
        const ImageRect rect{0, 0, kWidth, kHeight};
        Image summed, reference;
        ASSERT_TRUE(CreateImage(&summed, rect, rect, c.mode, profile_, false, false));
        ASSERT_TRUE(CreateImage(&reference, rect, rect, c.mode, profile_, false, false));
        PaintReference(&reference, run);
        ASSERT_TRUE(CreateEffectTile(run, &summed, rect));

        double worst = 0;
        size_t lit = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int channel = 0; channel < 3; ++channel) {
                    const double a = CodeAt(summed, x, y, channel), b = CodeAt(reference, x, y, channel);
                    if (b == 0) {
                        ASSERT_EQ(a, 0) << x << "," << y << " no effect reached it";
                    }
                    lit += b > 0;
                    worst = std::max(worst, std::fabs(a - b));
                }
        const bool isDefault = std::memcmp(&settings, &kDefaultSettings, sizeof settings) == 0;
        EXPECT_GT(lit, size_t(kWidth * kHeight / 4));
        // With many overlapping contributions the reference drifts with every rounding; the
        // sums may then differ more, but stay close.
        const double bound = isDefault ? c.bound : 4 * c.bound;
        EXPECT_LE(worst, bound) << "mode " << c.mode << (isDefault ? ", Default Settings" : ", crowded");
        DestroyImage(&summed);
        DestroyImage(&reference);
    }
}

// The run's loops are the one choice between the plain and the vectorised code (the span
// builder's half conversion and the adding loop): a run told to use the plain ones paints the
// same tile, bit for bit.
TEST_P(EffectSumsTest, PlainLoopsPaintWhatTheProcessorsLoopsPaint) {
    const SumsCase c = GetParam();
    const FilterRun record{.stars = &stars_, .parameters = CrowdedSettings(), .maximumExtent = 200,
                           .pixelThreshold = c.pixelThreshold, .imageMode = c.mode};
    const ImageRect rect{0, 0, kWidth, kHeight};
    Image tiles[2];
    for (int plain = 0; plain < 2; ++plain) {
        EffectRun run(record);
        if (plain) run.loops = EffectLoops{};
        ASSERT_TRUE(CreateImage(&tiles[plain], rect, rect, c.mode, profile_, false, false));
        ASSERT_TRUE(CreateEffectTile(run, &tiles[plain], rect));
    }
    for (int32_t y = 0; y < kHeight; ++y)
        ASSERT_EQ(std::memcmp(PixelAddress(&tiles[0], 0, y), PixelAddress(&tiles[1], 0, y),
                              size_t(kWidth) * BytesPerPixel(&tiles[0])),
                  0)
            << "row " << y;
    for (Image &tile : tiles) DestroyImage(&tile);
}

INSTANTIATE_TEST_SUITE_P(Depths, EffectSumsTest,
                         ::testing::Values(SumsCase{"Rgb8", IMAGEMODE_RGB8, 64, 1.0},
                                           SumsCase{"Rgb16", IMAGEMODE_RGB16, 0, 64.0},
                                           SumsCase{"Rgb32Float", IMAGEMODE_RGB32F, 0, 64.0}),
                         [](const ::testing::TestParamInfo<SumsCase> &param) { return std::string(param.param.name); });

}  // namespace

namespace {

// The span form's halves: rounded to nearest with ties to even, as the processor's conversion
// (which the shapes use where the processor has it) rounds, down to the smallest subnormal.
TEST(ShapeSpanHalves, RoundToNearestEvenAndBack) {
    const struct {
        float value;
        uint16_t half;
        float back;
    } cases[] = {{0.0f, 0, 0.0f},
                 {1.0f, 0x3C00, 1.0f},
                 {65504.0f, 0x7BFF, 65504.0f},
                 {32768.0f, 0x7800, 32768.0f},
                 {0x1p-14f, 0x0400, 0x1p-14f},                    // the smallest normal
                 {0x1.ff8p-15f, 0x03FF, 0x1.ff8p-15f},            // the largest subnormal
                 {0x1p-24f, 1, 0x1p-24f},                         // the smallest subnormal
                 {0x1p-25f, 0, 0.0f},                             // a tie: to even, zero
                 {0x1.8p-24f, 2, 0x1p-23f},                       // a tie: to even, two steps
                 {1.0f + 0x1p-11f, 0x3C00, 1.0f},                 // a tie: to even, down
                 {1.0f + 0x3p-11f, 0x3C02, 1.0f + 0x1p-9f}};      // a tie: to even, up
    for (const auto &c : cases) {
        EXPECT_EQ(HalfOf(c.value), c.half) << c.value;
        EXPECT_EQ(FloatOfHalf(c.half), c.back) << c.value;
    }
    uint32_t state = 7;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float value = std::ldexp(float(state >> 8) / float(1 << 24), int(state % 40) - 25);
        const uint16_t half = HalfOf(value);
        const float back = FloatOfHalf(half);
        // Within half a step of the half's precision (11 bits, or the subnormal step).
        EXPECT_LE(std::fabs(back - value), std::max(std::fabs(value) * 0x1p-11f, 0x1p-25f)) << value;
    }
}

// Machines without AVX2 run the generic loop, which this machine may never run otherwise: both
// loops must give the same planes, bit for bit, on every kind of half (subnormal, huge, above
// the ceiling), for runs shorter than, equal to and longer than eight pixels, and neither may
// write past the run's end.
TEST(EffectLoops, GenericAndAvx2LoopsAddTheSameSums) {
    if (!ProcessorEffectLoops().vectorSums) GTEST_SKIP() << "the processor has no AVX2";
    constexpr uint32_t kLongest = 1003, kGuard = 8;
    std::vector<uint16_t> light[3];
    std::vector<float> start(kLongest + kGuard);
    uint32_t state = 11;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (auto &plane : light) {
        plane.resize(kLongest);
        for (uint16_t &h : plane) h = uint16_t(next() >> 16) & 0x7BFF;  // finite, non-negative
    }
    for (float &f : start) f = (next() % 4 == 0) ? 4294967040.0f : float(next() % 100000);
    const float scales[][3] = {{1.0f, 0.5f, 0.25f}, {65535.0f, 3000.0f, 1.0f}, {1e-3f, 0.0f, 7.0f}};
    for (uint32_t n : {1u, 5u, 8u, 13u, kLongest}) {
        for (const auto &scale : scales) {
            for (float threshold : {0.0f, 2048.0f}) {
                std::vector<float> generic[3] = {start, start, start}, avx2[3] = {start, start, start};
                effect_loops::AddRunGeneric(generic[0].data(), generic[1].data(), generic[2].data(), light[0].data(),
                                            light[1].data(), light[2].data(), n, scale, threshold);
                effect_loops::AddRunAvx2(avx2[0].data(), avx2[1].data(), avx2[2].data(), light[0].data(),
                                         light[1].data(), light[2].data(), n, scale, threshold);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(std::memcmp(generic[c].data(), avx2[c].data(), n * sizeof(float)), 0)
                        << "n " << n << ", plane " << c << ", scale " << scale[0] << ", threshold " << threshold;
                    for (const auto *planes : {generic, avx2})
                        EXPECT_EQ(std::memcmp(planes[c].data() + n, start.data() + n, kGuard * sizeof(float)), 0)
                            << "written past a run of " << n;
                }
            }
        }
    }
}

}  // namespace
