// The host image round trip through the host kit and PluginMain, against a plain copy of the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/host_image.h"
#include "host/host_progress.h"
#include "host/plugin_globals.h"
#include "hostkit/host_session.h"

extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

hostkit::Document &SharedDocument() {
    static hostkit::Document doc = [] {
        // A black frame: no star is found, so the run measures the transfer and the filter's
        // passes over an image with nothing to paint.
        return hostkit::MakeDocument(11, kWidth, kHeight, false);
    }();
    return doc;
}

void BM_MemcpyBaseline(benchmark::State &state) {
    const hostkit::Document &doc = SharedDocument();
    std::vector<uint8_t> copy(doc.pixels.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), doc.pixels.data(), copy.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copy.size()));
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

// The memory a round trip must touch for the first time: the filter's four-channel image and
// the host's working copy of the document, each allocated and written once. On a virtual machine
// the system's clearing of fresh pages is much of the round trip.
void BM_FreshMemoryBaseline(benchmark::State &state) {
    const size_t documentBytes = SharedDocument().pixels.size();
    const size_t imageBytes = size_t(kWidth) * kHeight * 4 * 2;
    for (auto _ : state) {
        for (const size_t bytes : {imageBytes, documentBytes}) {
            std::unique_ptr<uint8_t[]> fresh(new uint8_t[bytes]);
            std::memset(fresh.get(), 0, bytes);
            benchmark::DoNotOptimize(fresh.get());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SharedDocument().pixels.size()));
}
BENCHMARK(BM_FreshMemoryBaseline)->Unit(benchmark::kMillisecond);

bool RunBlackFrame(hostkit::Document &doc) {
    hostkit::HostState host;
    hostkit::HostOptions options;
    options.tileWidth = options.tileHeight = 1024;
    hostkit::HostSession session(host, doc, options);
    return session.Run(PluginMain) == 0;
}

// One untimed run first: a process's first run also pays for first-time set-up such as the
// allocator's first growth (one-shot runs are measured by ApplyStarfield).
void BM_PluginRoundTripRgb16(benchmark::State &state) {
    hostkit::Document &doc = SharedDocument();
    if (!RunBlackFrame(doc)) state.SkipWithError("filter failed");
    for (auto _ : state)
        if (!RunBlackFrame(doc)) state.SkipWithError("filter failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.pixels.size()));
}
BENCHMARK(BM_PluginRoundTripRgb16)->Unit(benchmark::kMillisecond)->Iterations(3);

// The transfer alone: the filter's reader and writer on a host-kit session, without the rest
// of Start, then the host's commit of the output, as after a run that ended with 0.
void RunTransfers(benchmark::State &state, hostkit::Document &doc) {
    for (auto _ : state) {
        hostkit::HostState host;
        hostkit::HostOptions options;
        options.tileWidth = options.tileHeight = 1024;
        hostkit::HostSession session(host, doc, options);
        bool transferred = false;
        session.RunWithin([&] {
            UseModuleResultCell();
            gFilterRecord = &session.record();
            InitializeImageEditorProgressBar();
            Image image;
            transferred = ReadHostImage(&image) && WriteHostImage(&image);
            DestroyHostImage(&image);
            ShutdownImageEditorProgressBar();
            gFilterRecord = nullptr;
        });
        if (!transferred) state.SkipWithError("transfer failed");
        session.CommitOutput();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.pixels.size()));
}

void BM_HostTransferRgb16(benchmark::State &state) { RunTransfers(state, SharedDocument()); }
BENCHMARK(BM_HostTransferRgb16)->Unit(benchmark::kMillisecond);

// The transfer of a document with a graded selection, which the host's commit blends pixel by
// pixel into the document.
void BM_HostTransferRgb16Selection(benchmark::State &state) {
    static hostkit::Document doc = [] {
        hostkit::Document selected = hostkit::MakeDocument(11, kWidth, kHeight, false);
        selected.selection.resize(size_t(kWidth) * kHeight);
        for (size_t i = 0; i < selected.selection.size(); ++i) selected.selection[i] = uint8_t(i * 7);
        return selected;
    }();
    RunTransfers(state, doc);
}
BENCHMARK(BM_HostTransferRgb16Selection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
