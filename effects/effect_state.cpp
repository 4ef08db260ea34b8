#include "effects/effect_state.h"

#include <algorithm>

std::atomic<uint32_t> PixelThreshold{kInitialPixelThreshold};
std::atomic<bool> FinalRenderFlag{false};
std::atomic<bool> CompactEffectShapes{false};
std::atomic<uint32_t> EffectImageMode{3};
std::atomic<uint8_t> FinalRenderAbortFlag{0};
int64_t MaximumExtent = 0;
const LightSourceTable *PaintedStars = nullptr;

int32_t RainbowDivisor(int32_t rainbowFrequency) { return std::max(1, 101 - rainbowFrequency); }
