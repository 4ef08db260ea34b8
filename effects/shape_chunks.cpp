#include "effects/shape_chunks.h"

#include <algorithm>
#include <cstdint>

#include "effects/effect_shapes.h"

namespace {

struct ChunkSlot {
    TrackedBuffer buffer;
    uint32_t count = 0;
};
ChunkSlot gChunkSlots[3][4][4];

// The slot of a variant of one of the three effect shapes; null for any other shape.
ChunkSlot *SlotOf(const Shape *shape, const SubShapeEntry *entry) {
    const Shape *const shapes[3] = {&gSpikeShape, &gSoftFlareShape, &gRingFlareShape};
    for (int s = 0; s < 3; ++s) {
        if (shape != shapes[s]) continue;
        const ptrdiff_t index = entry - &shape->entries[0][0];
        if (index < 0 || index >= 16) return nullptr;
        return &gChunkSlots[s][index / 4][index % 4];
    }
    return nullptr;
}

}  // namespace

bool BuildShapeChunks(const Shape *shape, const SubShapeEntry *entry) {
    ChunkSlot *slot = SlotOf(shape, entry);
    if (!slot) return true;
    DeallocateBuffer(&slot->buffer);
    slot->count = 0;
    if (!entry->pixels.data || entry->count == 0) return true;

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

ShapeChunkIndex ShapeChunksOf(const Shape *shape, const SubShapeEntry *entry) {
    const ChunkSlot *slot = SlotOf(shape, entry);
    if (!slot || slot->count == 0) return {nullptr, 0};
    return {static_cast<const ShapeChunk *>(slot->buffer.data), slot->count};
}

void ReleaseShapeChunks(const Shape *shape) {
    for (int xq = 0; xq < 4; ++xq)
        for (int yq = 0; yq < 4; ++yq)
            if (ChunkSlot *slot = SlotOf(shape, &shape->entries[xq][yq])) {
                DeallocateBuffer(&slot->buffer);
                slot->count = 0;
            }
}
