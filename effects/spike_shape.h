// The spike ("cockleburr") shape: primary spikes and the 84 mini-spikes, walked outward from the
// star pixel by pixel until their weight falls to the pixel threshold.
#pragma once

#include <cstdint>

#include "detect/shape.h"
#include "effects/effect_state.h"

// Fills entry [xq][yq] from the shape's settings and run (an EffectShape). The entry is marked created even after a
// failure (memory or cancel) and keeps what was generated.
bool CreateSpikeSubShape(Shape *shape, int32_t xq, int32_t yq);

// Settings of one walk that do not change from ray to ray.
struct SpikeStyle {
    // Pixels at or below this weight are not stored, and walks stop there.
    uint32_t pixelThreshold = kInitialPixelThreshold;
    // No ray walks farther than this from its star (pixels): the image diagonal.
    int64_t maximumExtent = 0;
    int32_t spikeSpread = 50;
    int32_t rainbowIntensity = 0;
    int32_t rainbowFrequency = 50;
    bool grayscale = false;
    // A ray pointing right from a star at (0, 0) computes each column's pixels once and mirrors
    // them; off only to compare it with the general walk.
    bool mirroredColumns = true;
};

// Adds one ray leaving the star centre (xq, yq in quarter pixels) at angle theta (tenths of a
// degree, 0 up, clockwise), with width w, core c, length and intensity (a fraction).
// The core fraction of every spike ray, in the final render and in the preview's template.
inline constexpr double kSpikeCore = 0.75;

bool AddSpike(SubShapeEntry *entry, const SpikeStyle &style, int32_t xq, int32_t yq,
              int32_t theta, double w, double c, int32_t length, uint32_t intensity);
