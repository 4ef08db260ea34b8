// A coarse index over the pixel lists of the three effect shapes. When a variant is complete its
// pixels are put in row order — stably, so that pixels landing on the same spot keep their
// generation order and painting adds the same values in the same order — and the index keeps
// where each row starts and, for runs of consecutive pixels, their bounding box and largest
// weight. Painting a band of rows then reads just that band's pixels, and passes over whole runs
// that miss the paint rectangle or are too faint for a star.
#pragma once

#include <cstdint>

#include "detect/shape.h"
#include "image/tracked_buffer.h"

struct EffectShape;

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

// Where a variant's index is kept (EffectShape::chunkSlots).
struct ShapeChunkSlot {
    TrackedBuffer buffer;
    uint32_t count = 0;
    TrackedBuffer rows;  // uint32 row starts, rowCount + 1 of them
    int32_t rowTop = 0;
    uint32_t rowCount = 0;
};

// Built by the generators of a shape with painting forms once a variant is complete (under the
// variant's mutex), which also trims a pixel list that stays to its pixels; false when memory was short (painting then walks the whole list, or the
// whole list by runs when only the row order could not be had).
bool BuildShapeChunks(EffectShape *shape, SubShapeEntry *entry);
// The index of a created variant; chunks is null when it has none.
ShapeChunkIndex ShapeChunksOf(const EffectShape *shape, const SubShapeEntry *entry);
// Frees the indexes of one shape.
void ReleaseShapeChunks(EffectShape *shape);
