// The painting form of the three effect shapes: each variant's pixels as runs of neighbouring
// pixels along its rows ("spans"), with each pixel's light as premultiplied floats (shape colour
// times weight, 1.0 standing for a fraction of 1 times a fraction of 1), one plane when the
// variant is grey and three (red, green, blue) otherwise. Painting adds a span into a row of a
// float accumulator in one vector loop. A pixel that occurs more than once in the list (mirrored
// or crossing spikes) occurs in as many spans, so that every occurrence is still added, and
// rounded, on its own. The final render keeps only this form (CompactEffectShapes).
#pragma once

#include <cstdint>

#include "detect/shape.h"

struct ShapeSpan {
    int32_t dx;       // column offset of the first pixel
    uint32_t length;  // pixels
    uint64_t offset;  // first value in ShapeSpans::values (of the red plane when coloured)
    float peak;       // largest value of the span, over its pixels and planes
};

struct ShapeSpans {
    const ShapeSpan *spans;  // null when the variant has no span form
    const float *values;
    // Spans of row dy are spans[rowStart[dy - rowTop], rowStart[dy - rowTop + 1]).
    const uint32_t *rowStart;
    int32_t rowTop;
    uint32_t rowCount;
    bool grey;  // one plane; else a span's green and blue follow its red, `length` apart
};

// Builds the span form of a created variant's pixel list (the three effect shapes only; called
// by BuildShapeChunks under the variant's mutex). False when memory was short; painting then
// uses the pixel list.
bool BuildShapeSpans(const Shape *shape, SubShapeEntry *entry);
ShapeSpans ShapeSpansOf(const Shape *shape, const SubShapeEntry *entry);
void ReleaseShapeSpans(const Shape *shape);
// Bytes held by the span forms of the three effect shapes.
uint64_t ShapeSpanBytes();
