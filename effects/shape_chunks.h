// A coarse index over the pixel lists of the three effect shapes. When a variant is complete its
// pixels are put in row order — stably, so that pixels landing on the same spot keep their
// generation order and painting adds the same values in the same order — and the index keeps
// where each row starts and, for runs of consecutive pixels, their bounding box and largest
// weight. Painting a band of rows then reads just that band's pixels, and passes over whole runs
// that miss the paint rectangle or are too faint for a star.
#pragma once

#include <cstdint>

#include "detect/shape.h"

inline constexpr uint32_t kShapeChunkPixels = 64;

struct ShapeChunk {
    int32_t left, top, right, bottom;  // right and bottom exclusive
    uint32_t maxWeight;
};

struct ShapeChunkIndex {
    const ShapeChunk *chunks;
    uint32_t count;
    // Pixels of row dy are [rowStart[dy - rowTop], rowStart[dy - rowTop + 1]); rowStart is null
    // when the pixels could not be put in row order (then only the runs are indexed).
    const uint32_t *rowStart;
    int32_t rowTop;
    uint32_t rowCount;
};

// Built by the generators of the three effect shapes once a variant is complete (under the
// variant's mutex), which also trims a pixel list that stays to its pixels; false when memory was short (painting then walks the whole list, or the
// whole list by runs when only the row order could not be had).
bool BuildShapeChunks(const Shape *shape, SubShapeEntry *entry);
// The index of a created variant; chunks is null when it has none.
ShapeChunkIndex ShapeChunksOf(const Shape *shape, const SubShapeEntry *entry);
// Frees the indexes of one shape.
void ReleaseShapeChunks(const Shape *shape);
