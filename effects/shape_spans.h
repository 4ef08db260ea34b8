// The painting form of the three effect shapes: each variant's pixels as runs of neighbouring
// pixels along its rows ("spans"), with each pixel's light (shape colour times weight, 1.0
// standing for a fraction of 1 times a fraction of 1) as a half float in units of
// kShapeLightUnit, one plane when the variant is grey and three (red, green, blue) otherwise.
// Halves keep 11 significant bits: a pixel's light changes by at most a part in 2^12 (whose
// effect on any output code stays far inside one 8-bit code), and the shapes take a third of
// the memory of floats and a tenth of the pixel lists, which painting reads at memory speed. Painting adds a span into a row of a
// float accumulator in one vector loop. A pixel that occurs more than once in the list (mirrored
// or crossing spikes) occurs in as many spans, so that every occurrence is still added, and
// rounded, on its own. The final render keeps only this form (EffectRun::CompactEffectShapes).
#pragma once

#include <cstdint>

#include "detect/shape.h"
#include "image/tracked_buffer.h"

struct EffectShape;

// Stored light is light / kShapeLightUnit: 1.0 is stored as 2^15, well inside the half range,
// and the faintest light that can still add a level (about 2^-33) stays above the smallest half.
inline constexpr float kShapeLightUnit = 1.0f / 32768.0f;

// Half floats of non-negative values below 65504, rounded to nearest, and back.
uint16_t HalfOf(float value);
inline float FloatOfHalf(uint16_t half) {
    const uint32_t exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
    if (exponent == 0) return float(mantissa) * 5.9604644775390625e-8f;  // 2^-24
    const uint32_t bits = ((exponent + 112) << 23) | (mantissa << 13);
    float value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

struct ShapeSpan {
    int32_t dx;       // column offset of the first pixel
    uint32_t length;  // pixels
    uint64_t offset;  // first value in ShapeSpans::values (of the red plane when coloured)
    float peak;       // largest light of the span (not in stored units), over its pixels and planes
};

struct ShapeSpans {
    const ShapeSpan *spans;  // null when the variant has no span form
    const uint16_t *values;
    // Spans of row dy are spans[rowStart[dy - rowTop], rowStart[dy - rowTop + 1]).
    const uint32_t *rowStart;
    int32_t rowTop;
    uint32_t rowCount;
    bool grey;  // one plane; else a span's green and blue follow its red, `length` apart
};

// Where a variant's span form is kept (EffectShape::spanSlots).
struct ShapeSpanSlot {
    TrackedBuffer spans, values, rows;
    int32_t rowTop = 0;
    uint32_t rowCount = 0;
    bool grey = false;
    bool built = false;
};

// Builds the span form of a created variant's pixel list (called by BuildShapeChunks under the
// variant's mutex), rounding to halves with the processor's conversions when the run's loops
// use them. False when memory was short; painting then uses the pixel list.
bool BuildShapeSpans(EffectShape *shape, SubShapeEntry *entry);
ShapeSpans ShapeSpansOf(const EffectShape *shape, const SubShapeEntry *entry);
void ReleaseShapeSpans(EffectShape *shape);
