// The star analysis of a 6000 x 4000 RGB 16-bit star field made by vexolite-starfield, with and
// without a bright nebula over half the frame or with five blooming stars, against one plain pass over the same pixels and
// with the two ways of reducing it to quarter size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "color/color_management.h"
#include "detect/light_source_table.h"
#include "detect/star_analysis.h"
#include "files/image_files.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"
#include "image/image.h"
#include "image/image_scaling.h"
#include "runtime/worker_threads.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// The generated field as a 16-bit host image (alpha opaque, everything selected).
Image *LoadField(bool nebula, bool bloom = false) {
    const std::string path = "/tmp/vexolite-bench-field-6000x4000.tif";
    const std::string command = std::string(VEXOLITE_STARFIELD_PATH) + " " + path +
                                " --width 6000 --height 4000 --stars 5000" + (bloom ? " --bloom 5" : "");
    hostkit::Document doc;
    std::string error;
    if (std::system(command.c_str()) != 0 || !ReadImageFile(path, doc, error)) return nullptr;
    std::remove(path.c_str());
    std::remove("/tmp/vexolite-bench-field-6000x4000.csv");

    auto *image = new Image;
    const ImageRect rect{0, 0, kWidth, kHeight};
    CreateImage(image, rect, rect, IMAGEMODE_RGB16, nullptr, true, false);
    const auto *in = reinterpret_cast<const uint16_t *>(doc.pixels.data());
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x, in += 3) {
            auto *p = reinterpret_cast<uint16_t *>(PixelAddress(image, x, y));
            // A smooth glow that lifts the left half of the frame above a quarter of full scale.
            const int32_t glow = nebula && x < kWidth / 2 ? 22000 + (x * 7 + y * 3) % 6000 : 0;
            for (int c = 0; c < 3; ++c) p[c] = uint16_t(std::min(65535, in[c] + glow));
            p[3] = 65535;
            *MaskAddress(image, x, y) = 255;
        }
    return image;
}

// The module state of a Start call (result cell, buffers, gamma tables, colour management),
// set up once for the whole run.
bool SetUpModule() {
    UseModuleResultCell();
    SetResult(0);
    gFilterRecord = nullptr;
    InitializeBufferUsage();
    InitializeGammaTables();
    return InitializeColorConversion(nullptr);
}

bool ModuleReady() {
    static const bool ready = SetUpModule();
    return ready;
}

Image *Field(bool nebula) {
    if (!ModuleReady()) return nullptr;
    if (nebula) {
        static Image *withNebula = LoadField(true);
        return withNebula;
    }
    static Image *plain = LoadField(false);
    return plain;
}

// The star field with five blooming stars (saturated, bleeding along their columns).
Image *BloomField() {
    if (!ModuleReady()) return nullptr;
    static Image *withBloom = LoadField(false, true);
    return withBloom;
}

// Baseline: one pass that reads every pixel's brightness, as the analysis's peak pass does.
void BM_PlainPass(benchmark::State &state) {
    const Image *image = Field(false);
    if (!image) return state.SkipWithError("no field");
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            const auto *p = reinterpret_cast<const uint16_t *>(PixelAddress(image, 0, y));
            for (int32_t x = 0; x < kWidth; ++x, p += 4) sum += (uint32_t(p[0]) + p[1] + p[2]) / 3;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table's hash in its low 32 bits (a counter holds a double), to compare builds.
double TableFingerprint(const LightSourceTable &table) {
    return double(LightSourceTableHash(table) & 0xFFFFFFFFu);
}

// CPU time of the whole process (all threads), in milliseconds: on a loaded machine the wall
// time of a two-thread analysis says little, its CPU time much more.
double ProcessCpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_StarAnalysis(benchmark::State &state) {
    const bool nebula = state.range(0) == 1;
    const Image *image = state.range(0) == 2 ? BloomField() : Field(nebula);
    if (!image) return state.SkipWithError("no field");
    int64_t stars = 0;
    double fingerprint = 0.0;
    const double cpuBefore = ProcessCpuMilliseconds();
    StarAnalysis analysis;
    for (auto _ : state) {
        if (!analysis.StartLightSourceTableInitialization(image)) return state.SkipWithError("start failed");
        analysis.WaitForLightSourceTableInitialization();
        if (CurrentResult() != 0) state.SkipWithError("analysis failed");
        stars = analysis.lightSourceTable.count;
        fingerprint = TableFingerprint(analysis.lightSourceTable);
        analysis.StopLightSourceTableInitialization();
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["process_cpu_ms"] = (ProcessCpuMilliseconds() - cpuBefore) / double(state.iterations());
    state.counters["stars"] = double(stars);
    state.counters["table_fingerprint"] = fingerprint;
    state.counters["threads"] = double(GetWorkerThreadCount());
}
// field 0: the star field, 1: with the nebula, 2: with five blooming stars.
BENCHMARK(BM_StarAnalysis)->ArgName("field")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A frame of one level everywhere (0: black), opaque and selected.
Image *UniformFrame(uint16_t level) {
    auto *image = new Image;
    const ImageRect rect{0, 0, kWidth, kHeight};
    CreateImage(image, rect, rect, IMAGEMODE_RGB16, nullptr, true, false);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            auto *p = reinterpret_cast<uint16_t *>(PixelAddress(image, x, y));
            p[0] = p[1] = p[2] = level;
            p[3] = 65535;
            *MaskAddress(image, x, y) = 255;
        }
    return image;
}

// Frames without stars: black (nothing above the peak pass's zero) and flat grey (one region).
void BM_StarAnalysisUniform(benchmark::State &state) {
    if (!ModuleReady()) return state.SkipWithError("no module");
    Image *image = UniformFrame(uint16_t(state.range(0)));
    int64_t entries = 0;
    double fingerprint = 0.0;
    StarAnalysis analysis;
    for (auto _ : state) {
        if (!analysis.StartLightSourceTableInitialization(image)) {
            state.SkipWithError("start failed");
            break;
        }
        analysis.WaitForLightSourceTableInitialization();
        if (CurrentResult() != 0) state.SkipWithError("analysis failed");
        entries = analysis.lightSourceTable.count;
        fingerprint = TableFingerprint(analysis.lightSourceTable);
        analysis.StopLightSourceTableInitialization();
    }
    DestroyImage(image);
    delete image;
    state.counters["entries"] = double(entries);
    state.counters["table_fingerprint"] = fingerprint;
}
BENCHMARK(BM_StarAnalysisUniform)->ArgName("level")->Arg(0)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Quarter-size reduction: the interleaved 16-bit fast path against the generic accessor path.
void BM_QuarterReduction(benchmark::State &state) {
    const Image *image = Field(false);
    if (!image) return state.SkipWithError("no field");
    const bool fast = state.range(0) != 0;
    Image reduced;
    const ImageRect rect{0, 0, kWidth / 4, kHeight / 4};
    CreateImage(&reduced, rect, rect, IMAGEMODE_RGB16, nullptr, true, false);
    const ResamplePath path = fast ? ChooseResamplePath(*image, reduced) : RESAMPLE_GENERIC_BOX32;
    for (auto _ : state) {
        if (!ResampleImageWithPath(image, &reduced, path, nullptr)) state.SkipWithError("aborted");
        benchmark::ClobberMemory();
    }
    DestroyImage(&reduced);
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuarterReduction)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
