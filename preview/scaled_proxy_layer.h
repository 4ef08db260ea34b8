// The scaled proxy layer: draws one preview frame on the render thread (the visible part of the
// host image at the zoom, the effects over it, a checkerboard where the image is transparent,
// the drag rectangle and focus frame, the display gamma) and presents it by swapping buffers
// (window path) or through the screen bitmaps (bitmap path).
#pragma once

#include <cstdint>

#include "detect/light_source_table.h"
#include "effects/rendering_parameters.h"
#include "image/image.h"

struct BackgroundTask;
struct ScaledProxyLayer;
struct PreviewEffects;

ScaledProxyLayer *InitializeScaledProxyLayer(BackgroundTask *task);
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
