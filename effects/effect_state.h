// Module state that the effect generators read: set before any worker starts and only read
// while shapes are generated and painted. (MaximumExtent, the walk limit of spikes, is set
// where the host image is read: host/host_image.h.)
#pragma once

#include <atomic>
#include <cstdint>

// A shape pixel whose weight is at or below this fraction is not stored, and walks stop there.
extern std::atomic<uint32_t> PixelThreshold;
// Set by the final render; while clear the flare generators make the preview's smaller
// templates.
extern std::atomic<bool> FinalRenderFlag;

inline constexpr uint32_t kInitialPixelThreshold = 2048;

// The divisor of the rainbow cycle, 101 - rainbowFrequency, kept at least 1 because settings
// are not clamped when applied.
int32_t RainbowDivisor(int32_t rainbowFrequency);
