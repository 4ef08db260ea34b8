/*
 * Builds the sine and rainbow tables once on first use and defines the mini-spike table. Only half
 * a circle of sines is computed; the other half is its negation. Each rainbow entry is derived
 * from the same sine, so both tables agree at every angle.
 */
#include "effects/effect_tables.h"

#include <cmath>
#include <numbers>

namespace {

// The second half of the circle mirrors the first, so the sine of j + 180 degrees is exactly
// the negated sine of j.
EffectAngleTables BuildTables() {
    EffectAngleTables tables;
    double *SineTable = tables.SineTable;
    uint32_t *RainbowTable = tables.RainbowTable;
    constexpr int32_t half = kFullCircle / 2;
    for (int32_t j = 0; j < half; ++j) {
        const double sine = std::sin(j * std::numbers::pi / half);
        SineTable[j] = sine;
        SineTable[j + half] = -sine;
        // (1 + sine) spans 0..2, so scaling by 2147483647 fits in uint32; at j = 900 the sine is 1
        // and the entry is 4294967294.
        RainbowTable[j] = uint32_t(std::llround((1.0 + sine) * 2147483647.0));
        RainbowTable[j + half] = uint32_t(std::llround((1.0 - sine) * 2147483647.0));
    }
    return tables;
}

}  // namespace

const EffectAngleTables &AngleTables() {
    // A function-local static is initialised once, with other callers waiting, so concurrent first
    // calls share one build.
    static const EffectAngleTables tables = BuildTables();
    return tables;
}

const std::array<SecondarySpike, kSecondarySpikeCount> SecondarySpikeTable = {{
    {40, 32},   {75, 19},   {110, 17},  {160, 40},  {214, 29},  {240, 17},  {270, 19},
    {303, 21},  {326, 19},  {340, 16},  {388, 31},  {426, 26},  {454, 14},  {489, 26},
    {540, 24},  {610, 22},  {670, 34},  {720, 29},  {790, 36},  {840, 20},  {890, 35},
    {940, 24},  {986, 21},  {1013, 37}, {1040, 28}, {1090, 36}, {1120, 19}, {1176, 23},
    {1224, 33}, {1270, 28}, {1330, 22}, {1350, 19}, {1420, 24}, {1470, 19}, {1492, 14},
    {1520, 21}, {1522, 19}, {1580, 32}, {1630, 20}, {1642, 18}, {1676, 30}, {1721, 16},
    {1749, 22}, {1780, 23}, {1830, 19}, {1890, 26}, {1953, 18}, {1990, 21}, {2033, 17},
    {2070, 28}, {2150, 24}, {2200, 37}, {2240, 23}, {2273, 14}, {2310, 16}, {2351, 31},
    {2380, 31}, {2444, 22}, {2500, 34}, {2560, 19}, {2604, 25}, {2670, 36}, {2721, 23},
    {2751, 26}, {2770, 18}, {2829, 27}, {2860, 16}, {2910, 25}, {2960, 29}, {3020, 18},
    {3070, 22}, {3103, 30}, {3130, 15}, {3150, 23}, {3200, 14}, {3232, 27}, {3310, 18},
    {3328, 27}, {3380, 21}, {3404, 26}, {3470, 31}, {3520, 20}, {3558, 28}, {3584, 20},
}};
