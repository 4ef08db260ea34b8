// The whole filter on a large star field, as `vexolite apply` runs it: read, star analysis,
// shapes, painting with colour conversion and compositing, write, timed from outside (wall
// time and the processor time of all the process's threads). The painting loops alone are
// measured by paint_bench.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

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

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Arg 0: Default Settings; arg 1: Quantity 100 with Length 100.
void BM_ApplyStarfield(benchmark::State &state) {
    const hostkit::Document &source = StretchedStarfield();
    ParameterSet settings = kDefaultSettings;
    if (state.range(0) == 1) settings.quantity = 100, settings.length = 100;
    double wall = 0, cpu = 0;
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
        const double cpuStart = ProcessCpuMs();
        hostkit::HostSession session(host, doc, options);
        if (session.Run(PluginMain) != 0) state.SkipWithError("filter failed");
        cpu += ProcessCpuMs() - cpuStart;
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double n = double(state.iterations());
    state.counters["filter_ms"] = wall / n;
    // Processor time of all threads: a busy machine inflates it less than wall time.
    state.counters["filter_cpu_ms"] = cpu / n;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["process_max_rss_MB"] = double(usage.ru_maxrss) / 1e3;
    state.counters["image_MB"] = double(source.pixels.size()) / 1e6;
}
BENCHMARK(BM_ApplyStarfield)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
