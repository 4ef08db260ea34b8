// Angle tables shared by every effect generator, constant once built (on first use): sines in
// tenths of a degree, the rainbow colour cycle, and the directions and strengths of the 84
// mini-spikes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int32_t kFullCircle = 3600;  // tenths of a degree

struct EffectAngleTables {
    // SineTable[j] = sin(j tenths of a degree).
    double SineTable[kFullCircle];
    // RainbowTable[j] = round((1 + sin(j tenths of a degree)) x 2147483647), 0..0xFFFFFFFE.
    uint32_t RainbowTable[kFullCircle];
};
// The tables, built by the first call from any thread.
const EffectAngleTables &AngleTables();

// Any angle brought into 0..3599.
inline int32_t NormalizeAngle(int64_t tenths) {
    int64_t angle = tenths % kFullCircle;
    return int32_t(angle < 0 ? angle + kFullCircle : angle);
}
inline double SineOf(int64_t tenths) { return AngleTables().SineTable[NormalizeAngle(tenths)]; }
inline double CosineOf(int64_t tenths) { return AngleTables().SineTable[NormalizeAngle(tenths + 900)]; }

struct SecondarySpike {
    int16_t offset;   // tenths of a degree from the angle setting
    int16_t percent;  // strength relative to the secondary intensity
};
inline constexpr size_t kSecondarySpikeCount = 84;
extern const std::array<SecondarySpike, kSecondarySpikeCount> SecondarySpikeTable;
