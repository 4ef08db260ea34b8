#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "detect/light_source_table.h"
#include "effects/effect_painting.h"
#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/filter_run.h"
#include "effects/star_effects.h"
#include "host/host_progress.h"
#include "host/plugin_globals.h"
#include "platform/sync.h"

namespace {

constexpr uint32_t kOne = 0xFFFFFFFE;

LightSource Star(double x, double y, int32_t kind, uint32_t brightness) {
    LightSource s{};
    s.x = x;
    s.y = y;
    s.radius = 2;
    s.radiusSquared = 4;
    s.brightness = brightness;
    s.red = s.green = s.blue = kOne;
    s.intensityFactor = kOne;
    s.kind = kind;
    s.savedKind = kind;
    return s;
}

// Runs the progress calls this thread has queued, with no host attached.
void DrainQueuedProgress() {
    FilterRecord *record = gFilterRecord;
    gFilterRecord = nullptr;
    platform::Event *event = platform::CreateEvent(true, false);
    while (platform::WaitForSingleObject(platform::AsWaitable(event), 0, true) ==
           platform::WAIT_IO_COMPLETION) {
    }
    platform::CloseHandle(platform::AsWaitable(event));
    gFilterRecord = record;
}

class EffectPaintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        SetResult(0);
        // No host: the progress this thread shows goes nowhere (a record left by an earlier
        // host session would be stale).
        gFilterRecord = nullptr;
        InitializeImageEditorProgressBar();
        run_ = std::make_unique<EffectRun>(
            FilterRun{.stars = &stars_, .maximumExtent = 200, .pixelThreshold = 0, .imageMode = 11});
        const ImageRect rect{0, 0, 120, 90};
        ASSERT_TRUE(CreateImage(&tile_, rect, rect, IMAGEMODE_LINEAR_RGBA32, nullptr, false, false));
    }
    void TearDown() override {
        DrainQueuedProgress();
        ShutdownImageEditorProgressBar();
        DestroyImage(&tile_);
        run_.reset();
        EmptyLightSourceTable(&stars_);
    }

    void SetStars(std::initializer_list<LightSource> stars) {
        EmptyLightSourceTable(&stars_);
        ASSERT_EQ(ReallocateBuffer(stars.size() * sizeof(LightSource), &stars_.entries), 0);
        for (const LightSource &s : stars) stars_.Entries()[stars_.count++] = s;
        stars_.brightMin = 0x100000;
        stars_.brightMax = 0xF00000;
    }

    bool Paint(const ParameterSet &settings) {
        run_->shapeParameters = FinalRenderingParameters(settings);
        return CreateEffectTile(*run_, &tile_, tile_.imageRect);
    }

    // A copy of one of the run's shapes: the same variants (or the same generator), but no
    // painting forms.
    void CopyWithoutForms(const EffectShape &shape, EffectShape *copy) {
        static_cast<Shape &>(*copy) = shape;
        copy->run = run_.get();
    }

    uint64_t LightAround(double x, double y, int32_t radius) {
        uint64_t sum = 0;
        for (int32_t dy = -radius; dy <= radius; ++dy)
            for (int32_t dx = -radius; dx <= radius; ++dx) {
                const int32_t px = int32_t(x) + dx, py = int32_t(y) + dy;
                if (px < 0 || py < 0 || px >= 120 || py >= 90) continue;
                ImageSample s;
                tile_.InputImage(&tile_, &s, px, py);
                sum += uint64_t(s.red) + s.green + s.blue;
            }
        return sum;
    }

    // The fixture's tile against another of its size, colour by colour: the first pixel where
    // they differ, or nothing; *lit counts the pixels with red light.
    static std::optional<std::pair<int32_t, int32_t>> FirstColourDifference(const Image &a, const Image &b,
                                                                            size_t *lit) {
        *lit = 0;
        for (int32_t y = a.imageRect.top; y < a.imageRect.bottom; ++y)
            for (int32_t x = a.imageRect.left; x < a.imageRect.right; ++x) {
                ImageSample p, q;
                a.InputImage(&a, &p, x, y);
                b.InputImage(&b, &q, x, y);
                if (p.red != q.red || p.green != q.green || p.blue != q.blue) return std::make_pair(x, y);
                *lit += p.red > 0;
            }
        return std::nullopt;
    }

    LightSourceTable stars_;
    std::unique_ptr<EffectRun> run_;
    Image tile_;
};

TEST_F(EffectPaintingTest, KindsAndQuantityDecideWhichStarsArePainted) {
    SetStars({Star(20.25, 20.5, LIGHTSOURCE_REJECTED, 0xF00000), Star(60, 45, LIGHTSOURCE_STAR, 0xF00000),
              Star(100.5, 70.75, LIGHTSOURCE_USER, 0x100000)});
    ParameterSet settings = kDefaultSettings;
    settings.length = 15;
    settings.quantity = 100;
    ASSERT_TRUE(Paint(settings));
    EXPECT_EQ(LightAround(20.25, 20.5, 2), 0u);  // kind 0: never
    EXPECT_GT(LightAround(60, 45, 2), 0u);
    EXPECT_GT(LightAround(100.5, 70.75, 2), 0u);

    settings.quantity = 0;
    ASSERT_TRUE(Paint(settings));
    EXPECT_EQ(LightAround(20.25, 20.5, 2), 0u);
    EXPECT_EQ(LightAround(60, 45, 2), 0u);  // kind 1 needs the quantity
    EXPECT_GT(LightAround(100.5, 70.75, 2), 0u);
}

TEST_F(EffectPaintingTest, LengthZeroPaintsNothingButCountsEveryStarThreeTimes) {
    SetStars({Star(10, 10, LIGHTSOURCE_STAR, 0xF00000), Star(60, 45, LIGHTSOURCE_USER, 0xF00000),
              Star(90, 80, LIGHTSOURCE_STAR, 0x800000), Star(5, 85, LIGHTSOURCE_REJECTED, 0)});
    ParameterSet settings = kDefaultSettings;
    settings.length = 0;
    settings.quantity = 100;
    const uint32_t before = CurrentProgressStep();
    ASSERT_TRUE(Paint(settings));
    EXPECT_EQ(CurrentProgressStep() - before, 3u * 4u);
    EXPECT_EQ(LightAround(60, 45, 60), 0u);
}

TEST_F(EffectPaintingTest, AbortedRenderStopsPainting) {
    SetStars({Star(60, 45, LIGHTSOURCE_USER, 0xF00000), Star(61, 46, LIGHTSOURCE_USER, 0xF00000)});
    run_->FinalRenderAbortFlag = 1;
    ParameterSet settings = kDefaultSettings;
    settings.length = 10;
    EXPECT_FALSE(Paint(settings));
}

TEST(StarEffects, SaturationAndHueFollowTheirRules) {
    const StarColor colour{0x60000000, 0x90000000, 0x30000000};
    // -100 pulls each channel two thirds of the way toward the mean of the other two.
    const StarColor pulled = AdjustStarColor(colour, 0, -100, false);
    EXPECT_EQ(pulled.red, 0x60000000u);  // already at the mean of the others
    EXPECT_EQ(pulled.green, 0x90000000u - 2 * (0x90000000u - 0x48000000u) / 3);
    EXPECT_EQ(pulled.blue, 0x30000000u + 2 * (0x78000000u - 0x30000000u) / 3);
    // +100 moves ten times the distance away, clamped.
    const StarColor pushed = AdjustStarColor(colour, 0, 100, false);
    EXPECT_EQ(pushed.red, 0x60000000u);
    EXPECT_EQ(pushed.green, kOne);
    EXPECT_EQ(pushed.blue, 0u);
    // Positive hue tints toward green, negative toward purple.
    const StarColor green = AdjustStarColor(colour, 20, 0, false);
    EXPECT_GT(green.green, colour.green);
    EXPECT_LT(green.red, colour.red);
    const StarColor purple = AdjustStarColor(colour, -20, 0, false);
    EXPECT_LT(purple.green, colour.green);
    EXPECT_GT(purple.blue, colour.blue);
    // Grayscale images keep the star's colour whatever the settings.
    for (int32_t hue : {-50, 0, 50})
        for (int32_t saturation : {-100, 100}) {
            const StarColor kept = AdjustStarColor(colour, hue, saturation, true);
            EXPECT_TRUE(kept.red == colour.red && kept.green == colour.green && kept.blue == colour.blue);
        }
}

TEST(StarEffects, AlphaPerEffect) {
    ParameterSet settings = kDefaultSettings;
    settings.softFlareIntensity = 50;
    settings.ringFlareIntensity = 50;
    LightSource user = Star(0, 0, LIGHTSOURCE_USER, 0);
    user.intensityFactor = 0x80000000;
    const EffectAlphas a = StarEffectAlphas(user, 0, settings, 0);
    EXPECT_EQ(a.spikes, 0x80000000u);
    EXPECT_NEAR(double(a.softFlare), 0x80000000 * (50.0 * 42949672 / kOne), 1.0);  // 50 percent
    EXPECT_NEAR(double(a.ringFlare), 0x80000000 * 0.25, 2.0);  // 0.5 squared

    // A kind-1 star just above the quantity threshold gets a small share, one far above nearly all.
    LightSource star = Star(0, 0, LIGHTSOURCE_STAR, 0);
    star.brightness = 0x100100;
    EXPECT_LT(StarEffectAlphas(star, 0x100000, settings, 0).spikes, kOne / 100);
    star.brightness = 0xFFFFFFF0;
    EXPECT_GT(StarEffectAlphas(star, 0x100000, settings, 0).spikes, kOne / 100 * 99);
    EXPECT_EQ(StarEffectFactor(0, 0x100000, 0), kOne);
}

}  // namespace

namespace {

// Passing over runs of a shape must paint exactly what a walk over every pixel paints.
TEST_F(EffectPaintingTest, RunIndexPaintsWhatTheFullWalkPaints) {
    ParameterSet settings = kDefaultSettings;
    settings.length = 40;
    settings.secondarySpikeIntensity = 60;
    run_->shapeParameters = FinalRenderingParameters(settings);
    Image plainTile;
    ASSERT_TRUE(CreateImage(&plainTile, tile_.imageRect, tile_.imageRect, IMAGEMODE_LINEAR_RGBA32, nullptr,
                            false, false));
    const ImageSample black{0, 0, 0, kOne, kOne};
    const ImageRect strip{0, 30, 120, 61};
    for (uint32_t alpha : {kOne, 0x01000000u, 0x00010000u}) {
        FillImageRect(&tile_, black, tile_.imageRect);
        FillImageRect(&plainTile, black, tile_.imageRect);
        const EffectColor colour{kOne, 0x80000000u, 0x20000000u, alpha};
        ASSERT_TRUE(DrawShapeInto(&tile_, &run_->spikeShape, colour, 50.25, 40.75, strip));
        EffectShape plain;
        CopyWithoutForms(run_->spikeShape, &plain);
        ASSERT_TRUE(DrawShapeInto(&plainTile, &plain, colour, 50.25, 40.75, strip));
        size_t lit = 0;
        const auto differs = FirstColourDifference(tile_, plainTile, &lit);
        ASSERT_FALSE(differs) << differs->first << "," << differs->second;
        for (int32_t y = 0; y < 90; ++y)
            for (int32_t x = 0; x < 120; ++x) {
                ImageSample a;
                tile_.InputImage(&tile_, &a, x, y);
                if (y < strip.top || y >= strip.bottom) {
                    ASSERT_EQ(a.red, 0u);
                }
            }
        EXPECT_GT(lit, 0u) << alpha;
    }
    DestroyImage(&plainTile);
}

}  // namespace

namespace {

// 8- and 16-bit tiles are painted without the pixel functions; the pixels must be the same as
// when they are painted through them, whatever the tile already holds.
TEST_F(EffectPaintingTest, IntegerTilesPaintAsThroughThePixelFunctions) {
    InitializeGammaTables();
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ParameterSet settings = kDefaultSettings;
    settings.length = 40;
    settings.secondarySpikeIntensity = 60;
    run_->shapeParameters = FinalRenderingParameters(settings);
    const ImageRect strip{0, 20, 120, 71};
    for (const uint32_t mode : {uint32_t(IMAGEMODE_RGB16), uint32_t(IMAGEMODE_GRAY16), uint32_t(IMAGEMODE_RGB8),
                                uint32_t(IMAGEMODE_GRAY8)}) {
        Image direct, through;
        ASSERT_TRUE(CreateImage(&direct, tile_.imageRect, tile_.imageRect, mode, profile, false, false));
        ASSERT_TRUE(CreateImage(&through, tile_.imageRect, tile_.imageRect, mode, profile, false, false));
        ASSERT_NE(direct.encoders, nullptr);
        through.encoders = nullptr;  // forces the pixel functions and the power formula
        // Start from every kind of level: black, shadows, mid-tones and full scale.
        const bool wide = direct.bytesPerChannel == 2;
        const size_t samples = direct.pixels.size / direct.bytesPerChannel;
        uint32_t state = 12345;
        std::vector<uint32_t> levels(samples);
        for (size_t i = 0; i < samples; ++i) {
            state = state * 1664525u + 1013904223u;
            const uint32_t pick = state >> 24, full = wide ? 65535 : 255;
            levels[i] = pick < 64 ? 0 : pick < 128 ? (state >> 8) & (wide ? 0x3FF : 0xF) : pick < 250 ? (state >> 16) % full : full;
            if (i % 4 != 0 && i % 4 != 3 && (mode == IMAGEMODE_GRAY8 || mode == IMAGEMODE_GRAY16))
                levels[i] = levels[i - i % 4];  // grey
        }
        for (size_t i = 0; i < samples; ++i) {
            if (wide) {
                static_cast<uint16_t *>(direct.pixels.data)[i] = uint16_t(levels[i]);
                static_cast<uint16_t *>(through.pixels.data)[i] = uint16_t(levels[i]);
            } else {
                static_cast<uint8_t *>(direct.pixels.data)[i] = uint8_t(levels[i]);
                static_cast<uint8_t *>(through.pixels.data)[i] = uint8_t(levels[i]);
            }
        }
        for (uint32_t alpha : {kOne, 0x01000000u, 0x00010000u}) {
            const EffectColor colour{kOne, 0x80000000u, 0x20000000u, alpha};
            ASSERT_TRUE(DrawShapeInto(&direct, &run_->spikeShape, colour, 50.25, 40.75, strip));
            ASSERT_TRUE(DrawShapeInto(&through, &run_->spikeShape, colour, 50.25, 40.75, strip));
            ASSERT_TRUE(DrawShapeInto(&direct, &run_->softFlareShape, colour, 70.5, 45.0, strip));
            ASSERT_TRUE(DrawShapeInto(&through, &run_->softFlareShape, colour, 70.5, 45.0, strip));
        }
        EXPECT_EQ(0, std::memcmp(direct.pixels.data, through.pixels.data, direct.pixels.size)) << "mode " << mode;
        DestroyImage(&direct);
        DestroyImage(&through);
    }
    cmsCloseProfile(profile);
    ReleaseGammaTables();
}

}  // namespace

namespace {

// The effect shapes' variants are kept in row order for painting; a copy of the shape record
// generates the same variants in walk order. Painted band by band or whole, star after star, the
// row-ordered variants must give exactly the tile the walk-ordered ones give: pixels that land
// on the same spot (the rays overlap at the star) keep their order.
TEST_F(EffectPaintingTest, RowOrderedShapesPaintAsTheWalkOrder) {
    ParameterSet settings = kDefaultSettings;
    settings.length = 45;
    settings.numberOfPoints = 6;
    settings.secondarySpikeIntensity = 70;
    settings.rainbowIntensity = 90;
    EffectShape walkOrdered[2];  // same generators, not indexed
    CopyWithoutForms(run_->spikeShape, &walkOrdered[0]);
    CopyWithoutForms(run_->softFlareShape, &walkOrdered[1]);
    run_->shapeParameters = FinalRenderingParameters(settings);
    Image walkTile;
    ASSERT_TRUE(CreateImage(&walkTile, tile_.imageRect, tile_.imageRect, IMAGEMODE_LINEAR_RGBA32, nullptr,
                            false, false));
    const ImageSample black{0, 0, 0, kOne, kOne};
    FillImageRect(&tile_, black, tile_.imageRect);
    FillImageRect(&walkTile, black, tile_.imageRect);
    struct At {
        double x, y;
        EffectColor colour;
    };
    const At stars[] = {{50.25, 40.75, {kOne, 0x80000000u, 0x20000000u, kOne}},
                        {53.5, 44.0, {0x30000000u, kOne, 0x90000000u, 0x40000000u}},
                        {80.0, 20.25, {kOne, kOne, kOne, 0x08000000u}}};
    const ImageRect strip{0, 10, 120, 77};
    for (int s = 0; s < 2; ++s) {
        EffectShape *rowOrdered = s == 0 ? &run_->spikeShape : &run_->softFlareShape;
        for (const At &star : stars) {
            for (int32_t top = strip.top; top < strip.bottom; top += 7) {  // bands of 7 rows
                const ImageRect band{strip.left, top, strip.right, std::min(strip.bottom, top + 7)};
                ASSERT_TRUE(DrawShapeInto(&tile_, rowOrdered, star.colour, star.x, star.y, band));
            }
            ASSERT_TRUE(DrawShapeInto(&walkTile, &walkOrdered[s], star.colour, star.x, star.y, strip));
        }
    }
    size_t lit = 0;
    const auto differs = FirstColourDifference(tile_, walkTile, &lit);
    ASSERT_FALSE(differs) << differs->first << "," << differs->second;
    EXPECT_GT(lit, 1000u);
    // The copies' variants were generated separately; free them without touching the originals.
    for (EffectShape &shape : walkOrdered)
        for (auto &column : shape.entries)
            for (SubShapeEntry &entry : column) DeallocateBuffer(&entry.pixels);
    DestroyImage(&walkTile);
}

}  // namespace
