// Small rules the effect generators and painters share (the state of one run lives in
// EffectRun, effects/effect_run.h).
#pragma once

#include <cstdint>

// The pixel threshold before a run sets its own.
inline constexpr uint32_t kInitialPixelThreshold = 2048;

inline bool IsGrayscaleMode(uint32_t mode) { return mode == 1 || mode == 10 || mode == 17; }

// The divisor of the rainbow cycle, 101 - rainbowFrequency, kept at least 1 because settings
// are not clamped when applied.
int32_t RainbowDivisor(int32_t rainbowFrequency);
