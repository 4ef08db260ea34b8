// A coarse index over the pixel lists of the three effect shapes: runs of consecutive pixels
// with their bounding box and largest weight. Generation order keeps neighbours together, so
// painting can pass over whole runs that miss the paint rectangle or are too faint for a star,
// touching the same pixels in the same order as a walk over the whole list.
#pragma once

#include <cstdint>

#include "effects/shape.h"

inline constexpr uint32_t kShapeChunkPixels = 64;

struct ShapeChunk {
    int32_t left, top, right, bottom;  // right and bottom exclusive
    uint32_t maxWeight;
};

struct ShapeChunkIndex {
    const ShapeChunk *chunks;
    uint32_t count;
};

// Built by the generators of the three effect shapes once a variant is complete (under the
// variant's mutex); false when memory was short (painting then walks the whole list).
bool BuildShapeChunks(const Shape *shape, const SubShapeEntry *entry);
// The index of a created variant, or {nullptr, 0} when it has none.
ShapeChunkIndex ShapeChunksOf(const Shape *shape, const SubShapeEntry *entry);
// Frees the indexes of one shape.
void ReleaseShapeChunks(const Shape *shape);
