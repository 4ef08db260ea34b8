// Module state that the effect generators read: set from the run record by BeginEffectRun
// (effects/filter_run.h) before any worker starts, and only read while shapes are generated and
// painted.
#pragma once

#include <atomic>
#include <cstdint>

struct LightSourceTable;

// A shape pixel whose weight is at or below this fraction is not stored, and walks stop there.
extern std::atomic<uint32_t> PixelThreshold;
// Set by the final render; while clear the flare generators make the preview's smaller
// templates.
extern std::atomic<bool> FinalRenderFlag;

// Set by the final render: a variant of the three effect shapes keeps only its span form
// (effects/shape_spans.h) once that is built, not its pixel list.
extern std::atomic<bool> CompactEffectShapes;

// The mode of the image the effects are made for (host numbers): grayscale modes make every
// shape pixel's three colour channels equal and leave star colours as they are.
extern std::atomic<uint32_t> EffectImageMode;

// Raised by the final render when a stage's threads failed or were cancelled; painting stops.
extern std::atomic<uint8_t> FinalRenderAbortFlag;

// The walk limit of spikes: the image diagonal. Computed when the host image is read
// (host/host_image_read.cpp) and set again from the run record (FilterRun::maximumExtent).
extern int64_t MaximumExtent;

// The stars the painters read: the run's (FilterRun::stars); null paints no star.
extern const LightSourceTable *PaintedStars;

inline constexpr uint32_t kInitialPixelThreshold = 2048;

inline bool IsGrayscaleMode(uint32_t mode) { return mode == 1 || mode == 10 || mode == 17; }

// The divisor of the rainbow cycle, 101 - rainbowFrequency, kept at least 1 because settings
// are not clamped when applied.
int32_t RainbowDivisor(int32_t rainbowFrequency);
