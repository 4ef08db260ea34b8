// Painting alone, pixel by pixel through the tile's storage (DrawShapeInto, the reference the
// final render's summed painting is tested against; the final render itself is measured by
// BM_ApplyStarfield): the spike, soft flare and ring flare of a few stars drawn into a 16-bit
// effect tile on one thread, at Length 100 (the heaviest shapes). Reports the shape pixels per
// second (all pixels of the variants drawn, also those that fall outside the tile), so that the
// inner loop can be compared across changes independently of how many stars a field holds.
#include <benchmark/benchmark.h>

#include <lcms2.h>

#include "effects/effect_painting.h"
#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/filter_run.h"
#include "effects/rendering_parameters.h"
#include "image/gamma_tables.h"
#include "image/image.h"
#include "params/parameter_set.h"
#include "runtime/run_status.h"

namespace {

constexpr uint32_t kOne = 0xFFFFFFFE;

void BM_PaintStarsIntoRgb16Tile(benchmark::State &state) {
    UseModuleResultCell();
    SetResult(0);
    InitializeGammaTables();
    ParameterSet settings = kDefaultSettings;
    settings.length = 100;
    settings.quantity = 100;
    EffectRun run(FilterRun{.parameters = settings, .maximumExtent = 7212, .pixelThreshold = 0, .imageMode = 11});

    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    const ImageRect rect{0, 0, 6000, 2000};
    Image tile;
    if (!CreateImage(&tile, rect, rect, IMAGEMODE_RGB16, profile, false, false)) {
        state.SkipWithError("no tile");
        return;
    }
    if (state.range(0) == 1) tile.encoders = nullptr;  // through the pixel functions and the power
    const ImageSample black{0, 0, 0, kOne, kOne};
    FillImageRect(&tile, black, rect);
    // Stars on a grid, colours and offsets varied; their shapes reach far outside the tile.
    constexpr int kStars = 8;
    const EffectColor colours[3] = {{kOne, 0xC0000000u, 0x90000000u, kOne},
                                    {0x90000000u, 0xC0000000u, kOne, 0x80000000u},
                                    {kOne, kOne, kOne, 0x20000000u}};
    EffectShape *const shapes[3] = {&run.spikeShape, &run.softFlareShape, &run.ringFlareShape};
    // Generate the variants before timing.
    for (int i = 0; i < kStars; ++i)
        for (EffectShape *shape : shapes)
            DrawShapeInto(&tile, shape, colours[i % 3], 700.0 * (i + 1) + 0.25 * i, 1000.0 + 0.75 * i, rect);
    for (auto _ : state) {
        for (int i = 0; i < kStars; ++i)
            for (EffectShape *shape : shapes)
                DrawShapeInto(&tile, shape, colours[i % 3], 700.0 * (i + 1) + 0.25 * i, 1000.0 + 0.75 * i, rect);
    }
    uint64_t pixels = 0;
    for (int i = 0; i < kStars; ++i)
        for (EffectShape *shape : shapes) {
            const double x = 700.0 * (i + 1) + 0.25 * i, y = 1000.0 + 0.75 * i;
            const SubShapeEntry *entry = EnsureSubShape(shape, x, y, SHAPEUSER_DRAW);
            if (entry) pixels += entry->count;
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    DestroyImage(&tile);
    cmsCloseProfile(profile);
    ReleaseGammaTables();
}
// Arg 0: the direct 16-bit path; arg 1: the same painting through the pixel functions.
BENCHMARK(BM_PaintStarsIntoRgb16Tile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
