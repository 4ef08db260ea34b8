// The scaled proxy layer: draws one preview frame on the render thread (the visible part of the
// host image at the zoom, the effects over it, a checkerboard where the image is transparent,
// the drag rectangle and focus frame, the display gamma) and presents it by swapping buffers
// (window path) or through the screen bitmaps (bitmap path).
#pragma once

#include <cstdint>

#include <atomic>

#include "detect/light_source_table.h"
#include "effects/rendering_parameters.h"
#include "gl/capabilities.h"
#include "gl/opengl_context.h"
#include "gl/shader_programs.h"
#include "image/image.h"
#include "platform/sync.h"
#include "preview/preview_messages.h"
#include "preview/screen_bitmaps.h"
#include "preview/termination_flags.h"

struct ScaledProxyLayer;
struct PreviewEffects;

// What the layer draws its frames from, handed in once by the render thread that owns the
// layer; each request brings its settings and stars besides.
struct ProxyFrameSource {
    const Image *hostImage = nullptr;
    uint32_t imageMode = 0;         // host mode: grayscale modes leave star colours alone
    unsigned long proxyWindow = 0;  // its monitor gives the display colours
    ViewportRect viewport;          // the client area at creation
    bool gpuAcceleration = false;   // the window path (swapped) rather than the bitmap path
    OpenGLContext *context = nullptr;
    const OpenGLCapabilities *capabilities = nullptr;
    ShaderState *shaders = nullptr;
    ScreenBitmaps *screen = nullptr;  // where the bitmap path publishes its frames
    TerminationFlags *stops = nullptr;
    PreviewPoster poster;
    // The window path swaps only while holding the resize lock, and gives up when the thread is
    // to end; nothing is swapped while the dialog is moved or sized.
    platform::Mutex *resizeLock = nullptr;
    platform::Event *terminate = nullptr;
    const std::atomic<bool> *sizeMoveInProgress = nullptr;
};

ScaledProxyLayer *InitializeScaledProxyLayer(const ProxyFrameSource &source);
void DestroyScaledProxyLayer(ScaledProxyLayer *layer);
// Renders and presents one request with the stars of `stars` (null: none). False when stopped
// or a step failed.
bool RenderParameterSet(ScaledProxyLayer *layer, const RenderingParameterSet &set,
                        const LightSourceTable *stars);
// The splash screen shown while the analysis runs.
void DrawSplashScreen(ScaledProxyLayer *layer);

// The part of the client rectangle the image covers at the zoom (client shrunk by 1 pixel on
// every side for the focus frame; a smaller image centred).
ImageRect DisplayedArea(int32_t clientWidth, int32_t clientHeight, int64_t imageWidth,
                        int64_t imageHeight, double zoom);
int64_t ScaledExtent(int64_t extent, double zoom);

// For tests: the layer's preview effects (their build counters and the quad limit).
PreviewEffects *LayerPreviewEffects(ScaledProxyLayer *layer);
