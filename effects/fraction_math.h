// Arithmetic on 32-bit fractions (0xFFFFFFFE standing for 1.0) shared by the effect code.
#pragma once

#include <cmath>
#include <cstdint>

inline constexpr double kFractionOne = 4294967294.0;
inline constexpr double kInverseFractionOne = 1.0 / 4294967294.0;
// One percent of a fraction.
inline constexpr uint32_t kFractionPercent = 42949672;

// Rounds a non-negative double below 2^52 to nearest, halves up: the same result as llround
// for such values, without the library call (this runs for every painted pixel). Adding 0.5 is
// exact there except just below one half, where the sum rounds up to 1.
inline uint64_t RoundNonNegative(double x) {
    return x < 0.5 ? 0 : uint64_t(int64_t(x + 0.5));
}

// round(value x fraction / 4294967294) in double precision. The fraction is scaled to 0..1
// first, so that exact halves (a fraction of 0x7FFFFFFF) stay exact and round up.
inline uint64_t ApplyFraction(uint64_t value, uint64_t fraction) {
    return RoundNonNegative(double(int64_t(value)) * (double(int64_t(fraction)) * kInverseFractionOne));
}

// A ratio 0..1 as a fraction, clamped: 1 or more gives 0xFFFFFFFE, less than 0 gives 0.
inline uint32_t RatioToFraction(double ratio) {
    if (!(ratio > 0.0)) return 0;
    if (ratio >= 1.0) return 0xFFFFFFFEu;
    return uint32_t(RoundNonNegative(ratio * kFractionOne));
}
