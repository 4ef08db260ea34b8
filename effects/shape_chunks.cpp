#include "effects/shape_chunks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/shape_spans.h"

namespace {

using ChunkSlot = ShapeChunkSlot;

void ReleaseSlot(ChunkSlot *slot) {
    DeallocateBuffer(&slot->buffer);
    DeallocateBuffer(&slot->rows);
    slot->count = 0;
    slot->rowCount = 0;
}

// Puts the entry's pixels in row order with a stable counting sort and records where each row
// starts; false (and nothing changed) when the memory for it could not be had.
bool SortIntoRows(SubShapeEntry *entry, ChunkSlot *slot) {
    const ShapePixel *pixels = entry->Pixels();
    int32_t top = pixels[0].dy, bottom = pixels[0].dy;
    for (uint32_t n = 1; n < entry->count; ++n) {
        top = std::min<int32_t>(top, pixels[n].dy);
        bottom = std::max<int32_t>(bottom, pixels[n].dy);
    }
    const uint32_t rowCount = uint32_t(bottom - top + 1);
    TrackedBuffer sorted;
    if (ReallocateBuffer(uint64_t(rowCount + 1) * sizeof(uint32_t), &slot->rows) != 0 ||
        ReallocateBuffer(uint64_t(entry->count) * sizeof(ShapePixel), &sorted) != 0) {
        DeallocateBuffer(&slot->rows);
        DeallocateBuffer(&sorted);
        return false;
    }
    auto *rowStart = static_cast<uint32_t *>(slot->rows.data);
    std::fill(rowStart, rowStart + rowCount + 1, 0u);
    for (uint32_t n = 0; n < entry->count; ++n) ++rowStart[pixels[n].dy - top + 1];
    for (uint32_t r = 0; r < rowCount; ++r) rowStart[r + 1] += rowStart[r];
    auto *out = static_cast<ShapePixel *>(sorted.data);
    std::vector<uint32_t> next(rowStart, rowStart + rowCount);
    for (uint32_t n = 0; n < entry->count; ++n) out[next[pixels[n].dy - top]++] = pixels[n];
    DeallocateBuffer(&entry->pixels);
    entry->pixels = sorted;
    slot->rowTop = top;
    slot->rowCount = rowCount;
    return true;
}

}  // namespace

bool BuildShapeChunks(EffectShape *shape, SubShapeEntry *entry) {
    if (!shape->paintingForms) return true;
    ChunkSlot *slot = &shape->chunkSlots[shape->VariantOf(entry)];
    ReleaseSlot(slot);
    if (!entry->pixels.data) return true;
    if (entry->count == 0) {
        TrimShapePixels(entry);
        return true;
    }
    // The final render paints from the span form alone: the pixel list goes once that is built,
    // and is not put in row order first (the spans find each row's pixels themselves).
    const bool compact = shape->run->CompactEffectShapes;
    if (compact && BuildShapeSpans(shape, entry)) {
        DeallocateBuffer(&entry->pixels);
        entry->count = 0;
        return true;
    }
    // A list that stays is trimmed to its pixels (generation reserves ahead); one that goes is
    // not copied first.
    TrimShapePixels(entry);
    SortIntoRows(entry, slot);
    if (!compact) BuildShapeSpans(shape, entry);

    const uint32_t count = (entry->count + kShapeChunkPixels - 1) / kShapeChunkPixels;
    if (ReallocateBuffer(uint64_t(count) * sizeof(ShapeChunk), &slot->buffer) != 0) return false;
    auto *chunks = static_cast<ShapeChunk *>(slot->buffer.data);
    const ShapePixel *pixels = entry->Pixels();
    for (uint32_t c = 0; c < count; ++c) {
        ShapeChunk chunk{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 0};
        const uint32_t end = std::min(entry->count, (c + 1) * kShapeChunkPixels);
        for (uint32_t n = c * kShapeChunkPixels; n < end; ++n) {
            const ShapePixel &p = pixels[n];
            chunk.left = std::min<int32_t>(chunk.left, p.dx);
            chunk.top = std::min<int32_t>(chunk.top, p.dy);
            chunk.right = std::max<int32_t>(chunk.right, p.dx + 1);
            chunk.bottom = std::max<int32_t>(chunk.bottom, p.dy + 1);
            chunk.maxWeight = std::max(chunk.maxWeight, p.weight);
        }
        chunks[c] = chunk;
    }
    slot->count = count;
    return true;
}

ShapeChunkIndex ShapeChunksOf(const EffectShape *shape, const SubShapeEntry *entry) {
    const ChunkSlot *slot = &shape->chunkSlots[shape->VariantOf(entry)];
    if (slot->count == 0) return {nullptr, 0, nullptr, 0, 0};
    return {static_cast<const ShapeChunk *>(slot->buffer.data), slot->count,
            slot->rowCount ? static_cast<const uint32_t *>(slot->rows.data) : nullptr, slot->rowTop, slot->rowCount};
}

void ReleaseShapeChunks(EffectShape *shape) {
    ReleaseShapeSpans(shape);
    for (ChunkSlot &slot : shape->chunkSlots) ReleaseSlot(&slot);
}
