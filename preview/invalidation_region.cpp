/*
 * Builds, merges, measures and frees the rectangle lists that mark what part of the proxy a
 * request must refresh. A region starts with one rectangle and grows by appending another region's
 * rectangles without merging overlaps. It can be reduced to one bounding box. Its rectangle array
 * lives in a TrackedBuffer that is released together with the region.
 */
#include "preview/invalidation_region.h"

#include <algorithm>
#include <new>

InvalidationRegion *CreateRectRegion(const ImageRect &rect) {
    auto *region = new (std::nothrow) InvalidationRegion;
    if (!region) return nullptr;
    if (ReallocateBuffer(sizeof(ImageRect), &region->rects) != 0) {
        delete region;
        return nullptr;
    }
    *static_cast<ImageRect *>(region->rects.data) = rect;
    region->count = 1;
    return region;
}

bool CombineRegions(InvalidationRegion *into, const InvalidationRegion *other) {
    if (!into) return false;
    if (!other || other->count == 0) return true;
    // The sum is taken in 64 bits so the byte size cannot wrap before the reallocation sees it.
    const uint64_t count = uint64_t(into->count) + other->count;
    if (ReallocateBufferPreserveContents(count * sizeof(ImageRect), &into->rects) != 0) return false;
    // Copying starts at into's old count, right after the rectangles the reallocation preserved.
    std::copy(other->Rects(), other->Rects() + other->count,
              static_cast<ImageRect *>(into->rects.data) + into->count);
    into->count = uint32_t(count);
    return true;
}

void DeleteRegion(InvalidationRegion *region) {
    if (!region) return;
    DeallocateBuffer(&region->rects);
    delete region;
}

ImageRect RegionBounds(const InvalidationRegion *region) {
    // A null or empty region yields the all-zero rectangle.
    if (!region || region->count == 0) return {0, 0, 0, 0};
    ImageRect bounds = region->Rects()[0];
    for (uint32_t i = 1; i < region->count; ++i) {
        const ImageRect &r = region->Rects()[i];
        bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                  std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
    }
    return bounds;
}
