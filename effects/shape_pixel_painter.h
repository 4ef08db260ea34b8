// The inner loop of painting: adds a run of shape pixels of one star into an effect tile in the
// additive effect mode. Tiles with 8- or 16-bit channels are read and written directly (the
// same decode table and channel encoder as their pixel functions); other tiles go through the
// pixel functions. Both give the same pixels.
#pragma once

#include <cstdint>

#include "detect/shape.h"
#include "image/image.h"

struct EffectColor;

struct ShapePixelRun {
    const ShapePixel *pixels;
    uint32_t first, end;  // the run is pixels[first, end)
    int32_t originX, originY;  // the star's integer pixel
};

// Adds every pixel of the run that lies inside clip and whose contribution for this colour is
// above threshold; returns how many it added.
uint64_t PaintShapePixels(Image *tile, const ShapePixelRun &run, const ImageRect &clip, const EffectColor &color,
                      uint32_t threshold);
