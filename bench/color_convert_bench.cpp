// ConvertColorOf of a 6000 x 4000 RGB 16-bit image between two RGB profiles, on the worker
// threads' strips and on the calling thread in the same run. Compare the two wall times; the
// CPU column is the whole process's, so it shows whether the strips add work.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>

#include "color/color_convert.h"
#include "color/color_management.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"
#include "image/image.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

cmsHPROFILE WideGamutProfile() {
    const cmsCIExyY d65{0.3127, 0.329, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

void BM_ConvertColorOfRgb16(benchmark::State &state) {
    const bool threaded = state.range(0) != 0;
    UseModuleResultCell();
    gFilterRecord = nullptr;
    InitializeGammaTables();
    InitializeColorConversion(nullptr);
    cmsHPROFILE wide = WideGamutProfile();

    Image image;
    const ImageRect rect{0, 0, kWidth, kHeight};
    CreateImage(&image, rect, rect, IMAGEMODE_RGB16, wide, false, false);
    auto *samples = static_cast<uint16_t *>(image.pixels.data);
    for (uint64_t i = 0; i < image.pixels.size / 2; ++i) samples[i] = uint16_t(i * 2654435761u >> 16);

    // Back and forth between the two profiles: both transforms come from the cache, created by
    // two conversions before the timing starts (a transform's precalculation is not conversion).
    for (int warm = 0; warm < 2; ++warm)
        ConvertColorOf(&image, image.profile == wide ? GetWorkingProfile() : wide, threaded);
    for (auto _ : state) {
        cmsHPROFILE target = image.profile == wide ? GetWorkingProfile() : wide;
        if (!ConvertColorOf(&image, target, threaded)) state.SkipWithError("conversion failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);

    DestroyImage(&image);
    ReleaseColorConversion();
    ReleaseGammaTables();
    cmsCloseProfile(wide);
}
BENCHMARK(BM_ConvertColorOfRgb16)->ArgName("threaded")->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
