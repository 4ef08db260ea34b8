// The headless preview entry point: the Start-time steps up to a running star analysis, then
// one frame of the preview through the real render thread, handed back as pixels, then the
// clean-up of Start. Nothing is written back to the host image.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "gl/drawing_settings.h"
#include "gl/pixel_format.h"
#include "host/analysed_host_image.h"
#include "host/host_handles.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "host/runtime_lifecycle.h"
#include "host/script_parameters.h"
#include "hostkit/preview_entry.h"
#include "params/current_parameters.h"
#include "params/last_saved_parameters.h"
#include "host/registry_parameters.h"
#include "preview/headless_proxy.h"
#include "runtime/debug_report.h"

namespace {

// Loads settings in a fixed order: the registry first, then the last saved set, then defaults;
// script parameters are read last, and a failure there sets a parameter error only if no error is
// set yet.
void RestoreSettings() {
    const int16_t result = ReadRegistryParameters();
    // Nothing usable in the registry falls back to the last saved set, and to defaults only if
    // that is missing too; an unconvertible stored set goes straight to defaults.
    if (result == kHostInsufficientErr) {
        if (!ReadLastSavedParameters()) ResetCurrentParametersToDefaults();
    } else if (result == kHostCannotConvertErr) {
        ResetCurrentParametersToDefaults();
    }
    bool showDialog = false;
    // The show-dialog answer is not used by this entry.
    if (ReadScriptParametersUI(showDialog) != 0) SetResultIfNoError(kHostParamErr);
}

// The view of the query: zoom and scroll positions that put the centre point in the middle.
RenderingParameterSet ViewOf(const VexolitePreviewQuery &q, const ParameterSet &settings,
                             const AnalysedHostImage &run) {
    RenderingParameterSet set;
    set.proxyRect[2] = q.width;
    set.proxyRect[3] = q.height;
    const double w = double(run.image.width), h = double(run.image.height);
    double zoom = q.zoom;
    // A zoom that is zero, negative or NaN becomes a fit-to-view zoom capped at 100: for a 4000 x
    // 3000 image and an 802 x 602 query, min(800/4000, 600/3000) x 100 gives 20.
    if (!(zoom > 0.0)) zoom = std::min(100.0, std::min((q.width - 2) / w, (q.height - 2) / h) * 100.0);
    set.zoom = zoom;
    // A negative centre coordinate means the middle of the image on that axis.
    const double cx = q.centerX >= 0 ? q.centerX : w / 2, cy = q.centerY >= 0 ? q.centerY : h / 2;
    const double z = zoom / 100.0;
    // The 1e-10 keeps a product that lands a hair below a whole number from flooring one pixel
    // short.
    const double scaledW = std::floor(w * z + 1e-10), scaledH = std::floor(h * z + 1e-10);
    auto scroll = [](double centre, double scaled, double view) {
        // A scaled image that fits the view is not scrolled; otherwise the centre goes to the
        // middle, clamped so the view stays inside: scaled 2000, view 800, centre 1900 gives
        // round(1500), clamped to 1200.
        if (scaled <= view) return 0.0;
        return std::clamp(std::round(centre - view / 2), 0.0, scaled - view);
    };
    set.scrollPosition[0] = int32_t(scroll(cx * z, scaledW, q.width - 2));
    set.scrollPosition[1] = int32_t(scroll(cy * z, scaledH, q.height - 2));
    set.preview = 1;
    set.valid = 1;
    set.screenStretch = uint8_t(q.stretch ? 1 : 0);
    set.settings = settings;
    // Effects-only output is a per-query override of the loaded settings.
    set.settings.outputSpikesOnly = int16_t(q.effectsOnly ? 1 : 0);
    set.tableChangeCount = run.analysis.lightSourceTable.changeCount.load();
    return set;
}

// An X11 window for the window path; the caller closes the display.
NativeWindow OpenProxyWindow(int32_t width, int32_t height) {
    // Returns an empty window when no X server can be reached; RenderFrame tests the display field
    // for that.
    Display *display = XOpenDisplay(nullptr);
    if (!display) return {};
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                                              unsigned(height), 0, 0, 0);
    // Mapping and syncing make the window exist on the server before anything draws into it.
    XMapWindow(display, window);
    XSync(display, False);
    return {display, window};
}

void ReadWindow(const NativeWindow &window, VexolitePreviewQuery *q) {
    auto *display = static_cast<Display *>(window.display);
    // Reads back the query-sized area of the window; when no image comes back the pixels are left
    // as they were.
    XImage *image = XGetImage(display, window.window, 0, 0, unsigned(q->width), unsigned(q->height), AllPlanes, ZPixmap);
    if (!image) return;
    for (int32_t y = 0; y < q->height; ++y)
        for (int32_t x = 0; x < q->width; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            uint8_t *p = q->pixels + (uint64_t(y) * q->width + x) * 4;
            // Bits 16–23, 8–15 and 0–7 of each pixel value go to red, green and blue, with alpha
            // set opaque.
            p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v), p[3] = 255;
        }
    XDestroyImage(image);
}

void RenderFrame(VexolitePreviewQuery *q, const AnalysedHostImage &run) {
    // Drawing settings outside 1–4 leave the global setting as it is.
    if (q->drawingSetting >= 1 && q->drawingSetting <= 4) gOpenGLSettings.setting = uint32_t(q->drawingSetting);
    PreviewInputs inputs;
    const StarAnalysis &analysis = run.analysis;
    inputs.hostImage = &run.image;
    inputs.table = &analysis.lightSourceTable;
    inputs.analysisComplete = analysis.DataInitializationCompleteEvent;
    inputs.analysisDone = &analysis.analysisRowsDone;
    inputs.analysisTotal = analysis.analysisRowsTotal;
    inputs.imageMode = run.image.mode;
    inputs.width = q->width;
    inputs.height = q->height;
    NativeWindow window;
    // The window path renders into a real X window so a hardware context can be used; without it
    // software rendering is forced.
    if (q->windowPath) {
        window = OpenProxyWindow(q->width, q->height);
        if (!window.display) {
            REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "The window path needs an X server (DISPLAY).");
            SetResultIfNoError(kHostParamErr);
            return;
        }
        // While this window is open, unaccelerated pixel formats count as hardware; the flag is
        // cleared again once the proxy is gone.
        SetUnacceleratedCountsAsHardware(true);
    }
    inputs.proxyWindow = window;
    inputs.forceSoftware = !q->windowPath;
    {
        // The proxy lives in this block so that it is destroyed before the window and display it
        // draws into are closed.
        HeadlessProxy proxy(inputs);
        const ParameterSet *settings = CurrentParameters();
        const RenderingParameterSet view = ViewOf(*q, settings ? *settings : kDefaultSettings, run);
        const auto start = std::chrono::steady_clock::now();
        // Success needs the proxy to start, the wait for one frame to succeed and exactly one
        // frame to have been rendered.
        bool ok = proxy.Start(view) && proxy.WaitForFrames(1, 600000) && proxy.framesRendered() == 1;
        // The measured time covers start-up and the wait, not the copy of pixels that follows.
        q->renderMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // A window whose pixel format is not accelerated (drawing setting 4) is drawn through the
        // screen bitmap, which only a dialog would paint into the window: the frame is the bitmap.
        if (ok && q->windowPath && proxy.task()->GPUAcceleration) {
            ReadWindow(window, q);
        } else if (ok) {
            std::vector<uint8_t> bgra(size_t(q->width) * q->height * 4);
            // The copied frame is BGRA; the loop swaps the first and third byte of each pixel to
            // give RGBA, and a failed copy leaves the pixels untouched.
            ok = proxy.CopyFrame(bgra.data());
            for (size_t i = 0; ok && i < bgra.size(); i += 4) {
                q->pixels[i] = bgra[i + 2], q->pixels[i + 1] = bgra[i + 1];
                q->pixels[i + 2] = bgra[i], q->pixels[i + 3] = bgra[i + 3];
            }
        }
        // The proxy's own error is preferred; a failure without one becomes a parameter error, and
        // an error already set is never overwritten.
        if (!ok || proxy.framesRendered() == 0) SetResultIfNoError(proxy.result() ? proxy.result() : int16_t(kHostParamErr));
        proxy.Stop();
    }
    if (window.display) {
        // The flag is cleared first, then the window is destroyed before its display is closed.
        SetUnacceleratedCountsAsHardware(false);
        XDestroyWindow(static_cast<Display *>(window.display), window.window);
        XCloseDisplay(static_cast<Display *>(window.display));
    }
}

// One frame on the analysed host image; the scope's clean-up runs whatever the result.
void RenderAnalysedImage(VexolitePreviewQuery *q) {
    // The AnalysedHostImage object is built before the result is checked, so a failure while it is
    // set up skips the frame while its clean-up still runs when the scope ends.
    AnalysedHostImage run("VexoliteRenderPreview");
    if (CurrentResult() != 0) return;
    RenderFrame(q, run);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t VexoliteRenderPreview(
    FilterRecord *record, intptr_t *data, int16_t *result, VexolitePreviewQuery *query) {
    // Sizes below 3 leave no area once 2 pixels are taken off for the view, and sizes above 16384
    // are refused; these checks return before the host's result cell is touched.
    if (!record || !result || !query || !query->pixels || query->width < 3 || query->height < 3 ||
        query->width > 16384 || query->height > 16384)
        return kHostParamErr;
    BeginHostCall(result);
    gPlugin.dataCell = data;
    gFilterRecord = record;
    errno = 0;
    // Same start-up as PluginMain for a filter selector, so suites are acquired from this record.
    if (!gPlugin.runtimeInitialized)
        InitializeRuntime(record->platformData ? record->platformData->hwnd : 0, true);
    if (record->bigDocumentData) record->bigDocumentData->PluginUsing32BitCoordinates = 1;

    // Handles are locked before settings are read; an error from locking skips the settings, and
    // RenderAnalysedImage then returns on that error.
    LockHostHandles();
    if (CurrentResult() == 0) RestoreSettings();
    RenderAnalysedImage(query);

    // On any error the runtime is shut down, so the next call initialises it again; handles are
    // unlocked afterwards either way.
    if (CurrentResult() != 0) CleanupOnError();
    UnlockHostHandlesAtExit();
    return EndHostCall();
}
