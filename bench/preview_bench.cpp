// The preview's answer to a slider move: time from a queued request (the angle changes, so
// both spike shapes are rebuilt) to the presented frame on the bitmap path (llvmpipe, EGL), for
// the bundled sample at 100 % and for a 6000 x 4000 16-bit field of 5,000 stars at the zoom that
// fits it into a 1024 x 768 preview, at Default Settings and at Quantity 100 / Length 100.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "color/color_management.h"
#include "image/gamma_tables.h"
#include "detect/light_source_table.h"
#include "detect/star_analysis.h"
#include "effects/filter_run.h"
#include "files/image_files.h"
#include "host/plugin_globals.h"
#include "image/image.h"
#include "preview/headless_proxy.h"

namespace {

bool SetUpModule() {
    UseModuleResultCell();
    SetResult(0);
    gFilterRecord = nullptr;
    InitializeBufferUsage();
    InitializeGammaTables();
    // Removes DISPLAY from the process environment before any preview is created, so no later code
    // in this process finds an X display to use.
    unsetenv("DISPLAY");
    return InitializeColorConversion(nullptr);
}

// An image file as a host image in its own depth, opaque.
Image *LoadImage(const std::string &path) {
    hostkit::Document doc;
    std::string error;
    // Only three-colour documents of 8 or 16 bits per sample are taken; anything else gives null.
    if (!ReadImageFile(path, doc, error) || doc.colorPlanes != 3 || doc.bytesPerSample > 2) return nullptr;
    auto *image = new Image;
    const ImageRect rect{0, 0, doc.width, doc.height};
    const bool sixteen = doc.bytesPerSample == 2;
    if (!CreateImage(image, rect, rect, sixteen ? IMAGEMODE_RGB16 : IMAGEMODE_RGB8, GetStandardProfile(), false, false))
        return nullptr;
    const int planes = doc.planes();
    for (int32_t y = 0; y < doc.height; ++y)
        for (int32_t x = 0; x < doc.width; ++x) {
            // The document's pixels are interleaved with planes() samples each, which may be more
            // than the three copied; with 4 planes, pixel (2, 1) of a 10-wide document starts at
            // sample (10 + 2) * 4 = 48.
            const size_t at = (size_t(y) * doc.width + x) * planes;
            if (sixteen) {
                const auto *in = reinterpret_cast<const uint16_t *>(doc.pixels.data()) + at;
                auto *p = reinterpret_cast<uint16_t *>(PixelAddress(image, x, y));
                for (int c = 0; c < 3; ++c) p[c] = in[c];
                p[3] = 65535;
            } else {
                const uint8_t *in = doc.pixels.data() + at;
                uint8_t *p = PixelAddress(image, x, y);
                // 8-bit image pixels are stored blue first, so the document's first and third
                // samples trade places; the 16-bit branch keeps RGB order.
                p[0] = in[2], p[1] = in[1], p[2] = in[0], p[3] = 255;  // BGRA
            }
        }
    return image;
}

Image *Sample() {
    // A function-local static: module set-up and loading happen on the first call only, and every
    // later call returns the same pointer, null included.
    static Image *image = SetUpModule() ? LoadImage(std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif") : nullptr;
    return image;
}

Image *LargeField() {
    static Image *image = [] {
        // Calling Sample first makes sure the module is set up before the large field is loaded.
        if (!Sample()) return static_cast<Image *>(nullptr);
        const std::string path = "/tmp/vexolite-bench-preview-6000x4000.tif";
        const std::string command = std::string(VEXOLITE_STARFIELD_PATH) + " " + path +
                                    " --width 6000 --height 4000 --stars 5000 --depth 16";
        // The external generator writes a 16-bit TIFF, which is loaded and then deleted whether or
        // not loading succeeded.
        Image *loaded = std::system(command.c_str()) == 0 ? LoadImage(path) : nullptr;
        std::remove(path.c_str());
        return loaded;
    }();
    return image;
}

void BM_PreviewRequestToFrame(benchmark::State &state, Image *(*source)(), bool fit, bool heavy) {
    Image *image = source();
    if (!image) {
        state.SkipWithError("no image");
        return;
    }
    StarAnalysis analysis;
    if (!analysis.StartLightSourceTableInitialization(image)) {
        state.SkipWithError("no analysis");
        return;
    }
    // The analysis must be finished before its table is handed to the preview inputs below.
    analysis.WaitForLightSourceTableInitialization();

    PreviewInputs inputs;
    inputs.hostImage = image;
    inputs.table = &analysis.lightSourceTable;
    inputs.imageMode = image->mode;
    inputs.width = 1024;
    inputs.height = 768;
    inputs.forceSoftware = true;
    RenderingParameterSet set;
    set.settings = kDefaultSettings;
    if (heavy) set.settings.quantity = 100, set.settings.length = 100;
    set.proxyRect[2] = inputs.width;
    set.proxyRect[3] = inputs.height;
    // Fit zoom for 6000 x 4000: min(1022 / 6000, 766 / 4000) = min(0.1703, 0.1915), times 100, is
    // about 17.03 percent, set by the width.
    set.zoom = fit ? std::min(1022.0 / double(image->width), 766.0 / double(image->height)) * 100.0 : 100.0;
    set.preview = 1;
    set.valid = 1;
    set.tableChangeCount = analysis.lightSourceTable.changeCount.load();

    HeadlessProxy proxy(inputs);
    // The first frame is waited for outside the timed loop, so start-up cost is not measured.
    if (!proxy.Start(set) || !proxy.WaitForFrames(1, 600000)) {
        state.SkipWithError("the preview did not start");
        return;
    }
    uint64_t frames = 1;
    for (auto _ : state) {
        // Each step adds 37 modulo 1800 (0, 37, … 1776, then 13), so every request carries an
        // angle different from the last one.
        set.settings.angle = int16_t((set.settings.angle + 37) % 1800);
        proxy.SetState(set);
        proxy.Invalidate();
        // The expected frame count rises by one each iteration, so each wait lasts until a new
        // frame is presented.
        proxy.WaitForFrames(++frames, 600000);
    }
    state.counters["stars"] = double(analysis.lightSourceTable.count);
    proxy.Stop();
}

// Wall time is measured because the timed loop spends most of its time waiting for frames.
BENCHMARK_CAPTURE(BM_PreviewRequestToFrame, Sample100Default, Sample, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PreviewRequestToFrame, Sample100Heavy, Sample, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PreviewRequestToFrame, Field6000FitDefault, LargeField, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PreviewRequestToFrame, Field6000FitHeavy, LargeField, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
