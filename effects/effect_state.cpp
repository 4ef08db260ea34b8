#include "effects/effect_state.h"

#include <algorithm>

// Frequency 40 gives 61; any frequency of 100 or more gives 1.
int32_t RainbowDivisor(int32_t rainbowFrequency) { return std::max(1, 101 - rainbowFrequency); }
