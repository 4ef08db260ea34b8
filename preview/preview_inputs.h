// What the preview needs from the run it belongs to, handed in by whoever opens the preview
// (the dialog, the headless preview entry, tests): the host image, the star table and the
// analysis that fills it, and the window the frames are for. Nothing below reads the run's
// globals for these.
#pragma once

#include <atomic>
#include <cstdint>

#include "detect/light_source_table.h"
#include "gl/pixel_format.h"
#include "image/image.h"
#include "platform/sync.h"

struct PreviewInputs {
    const Image *hostImage = nullptr;
    const LightSourceTable *table = nullptr;
    // Set by the analysis once the table is complete; tested without waiting.
    platform::Event *analysisComplete = nullptr;
    const std::atomic<int64_t> *analysisDone = nullptr;  // progress of the analysis
    int64_t analysisTotal = 0;
    uint32_t imageMode = 0;  // host mode: grayscale modes leave star colours alone
    // The proxy window: its display and window id for the hardware window path, or a window
    // without a display, which offers only the software bitmap path.
    NativeWindow proxyWindow;
    int32_t width = 0;  // the proxy's client size at creation
    int32_t height = 0;
    bool forceSoftware = false;  // drawing setting 4, or the caller wants the bitmap path
};
