// The whole filter on a large star field, as `vexolite apply` runs it: read, star analysis,
// shapes, painting with colour conversion and compositing, write. Stage times come from the
// final render's own statistics; the rest of the wall time is reading the image and Start's
// set-up and clean-up.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "effects/render_statistics.h"
#include "files/image_files.h"
#include "hostkit/host_session.h"
#include "params/parameter_set.h"

extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kStars = 5000;

// A user's stretch: the sky background is set just above black and the rest lifted with an
// asinh curve, so that faint stars become visible, as frames are before effects are added.
void Stretch(hostkit::Document &doc) {
    std::vector<uint16_t> sample;
    for (size_t i = 0; i < doc.pixels.size() / 2; i += 997) {
        uint16_t v;
        std::memcpy(&v, doc.pixels.data() + 2 * i, 2);
        sample.push_back(v);
    }
    std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
    const double black = sample[sample.size() / 2] * 0.9;
    const double k = 12.0;
    std::vector<uint16_t> curve(65536);
    for (size_t v = 0; v < curve.size(); ++v) {
        const double x = std::max(0.0, (double(v) - black) / (65535.0 - black));
        curve[v] = uint16_t(std::lround(65535.0 * std::asinh(k * x) / std::asinh(k)));
    }
    for (size_t i = 0; i < doc.pixels.size() / 2; ++i) {
        uint16_t v;
        std::memcpy(&v, doc.pixels.data() + 2 * i, 2);
        v = curve[v];
        std::memcpy(doc.pixels.data() + 2 * i, &v, 2);
    }
}

const hostkit::Document &StretchedStarfield() {
    static hostkit::Document doc = [] {
        namespace fs = std::filesystem;
        const fs::path path = fs::temp_directory_path() / ("vexolite-bench-" + std::to_string(getpid()) + ".tif");
        const std::string command = std::string("'") + VEXOLITE_STARFIELD_PATH + "' '" + path.string() +
                                    "' --width " + std::to_string(kWidth) + " --height " +
                                    std::to_string(kHeight) + " --stars " + std::to_string(kStars);
        hostkit::Document d;
        std::string error;
        if (std::system(command.c_str()) != 0 || !ReadImageFile(path.string(), d, error)) std::abort();
        fs::remove(path);
        Stretch(d);
        return d;
    }();
    return doc;
}

hostkit::ScriptDescriptor DescriptorFor(const ParameterSet &s) {
    auto code = [](const char (&t)[5]) {
        return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
               uint32_t(uint8_t(t[3]));
    };
    auto percent = [&](const char (&key)[5], int16_t value) {
        return hostkit::DescriptorItem{code(key), hostkit::kDescriptorUnitFloat, code("#Prc"), 0, double(value)};
    };
    return {
        {code("opsO"), hostkit::kDescriptorBoolean, 0, s.outputSpikesOnly, 0},
        percent("qntY", s.quantity), percent("Intn", s.intensity), percent("Lngt", s.length),
        {code("Angl"), hostkit::kDescriptorUnitFloat, code("#Ang"), 0, s.angle / 10.0},
        {code("numP"), hostkit::kDescriptorInteger, 0, s.numberOfPoints, 0},
        percent("spsH", s.spikeSharpness), percent("Strt", s.colorSaturation), percent("H   ", s.colorHue),
        percent("rbwI", s.rainbowIntensity), percent("rbwF", s.rainbowFrequency),
        percent("sspI", s.secondarySpikeIntensity), percent("sflB", s.softFlareIntensity),
        percent("rflB", s.ringFlareIntensity), percent("spsP", s.spikeSpread),
    };
}

// Arg 0: Default Settings; arg 1: Quantity 100 with Length 100.
void BM_ApplyStarfield(benchmark::State &state) {
    const hostkit::Document &source = StretchedStarfield();
    ParameterSet settings = kDefaultSettings;
    if (state.range(0) == 1) settings.quantity = 100, settings.length = 100;
    RenderStatistics total{};
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hostkit::Document doc = source;
        hostkit::HostState host;
        hostkit::HostOptions options;
        options.tileWidth = options.tileHeight = 1024;
        options.descriptor = DescriptorFor(settings);
        options.playInfo = kPlaySilent;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        hostkit::HostSession session(host, doc, options);
        if (session.Run(PluginMain) != 0) state.SkipWithError("filter failed");
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const RenderStatistics s = LastRenderStatistics();
        total.analysisWaitMs += s.analysisWaitMs;
        total.shapesMs += s.shapesMs;
        total.paintingMs += s.paintingMs;
        total.colorConversionMs += s.colorConversionMs;
        total.writeMs += s.writeMs;
        total.peakTrackedBytes = std::max(total.peakTrackedBytes, s.peakTrackedBytes);
        total.paintedPixels += s.paintedPixels;
        total.analysisWaitCpuMs += s.analysisWaitCpuMs;
        total.shapesCpuMs += s.shapesCpuMs;
        total.paintingCpuMs += s.paintingCpuMs;
        total.paintCpuMs += s.paintCpuMs;
        total.colorCpuMs += s.colorCpuMs;
        total.compositeCpuMs += s.compositeCpuMs;
        total.shapeBytes = std::max(total.shapeBytes, s.shapeBytes);
    }
    const double n = double(state.iterations());
    state.counters["analysis_ms"] = total.analysisWaitMs / n;
    state.counters["shapes_ms"] = total.shapesMs / n;
    state.counters["paint_composite_ms"] = total.paintingMs / n;
    state.counters["color_wall_summed_ms"] = total.colorConversionMs / n;
    state.counters["write_ms"] = total.writeMs / n;
    state.counters["read_other_ms"] =
        (wall - total.analysisWaitMs - total.shapesMs - total.paintingMs - total.writeMs) / n;
    state.counters["painted_pixels_M"] = double(total.paintedPixels) / 1e6 / n;
    // Processor time of the stages (all threads): a busy machine inflates it less than wall time.
    state.counters["analysis_cpu_ms"] = total.analysisWaitCpuMs / n;
    state.counters["shapes_cpu_ms"] = total.shapesCpuMs / n;
    state.counters["paint_composite_cpu_ms"] = total.paintingCpuMs / n;
    state.counters["of_which_paint_cpu_ms"] = total.paintCpuMs / n;
    state.counters["of_which_color_cpu_ms"] = total.colorCpuMs / n;
    state.counters["of_which_composite_cpu_ms"] = total.compositeCpuMs / n;
    state.counters["shape_spans_MB"] = double(total.shapeBytes) / 1e6;
    state.counters["peak_tracked_MB"] = double(total.peakTrackedBytes) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["process_max_rss_MB"] = double(usage.ru_maxrss) / 1e3;
    state.counters["image_MB"] = double(source.pixels.size()) / 1e6;
}
BENCHMARK(BM_ApplyStarfield)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
