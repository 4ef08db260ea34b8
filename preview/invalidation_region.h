// The part of the proxy a request must refresh: a list of rectangles in proxy client
// coordinates. Requests that replace each other carry the union of their regions.
#pragma once

#include <cstdint>
#include <memory>

#include "image/image.h"
#include "image/tracked_buffer.h"

struct InvalidationRegion {
    TrackedBuffer rects;  // ImageRect array
    uint32_t count = 0;

    const ImageRect *Rects() const { return static_cast<const ImageRect *>(rects.data); }
};

// A region of one rectangle; null when memory could not be had.
InvalidationRegion *CreateRectRegion(const ImageRect &rect);
// into becomes the union of into and other; false when memory could not be had.
bool CombineRegions(InvalidationRegion *into, const InvalidationRegion *other);
void DeleteRegion(InvalidationRegion *region);
struct RegionDeleter {
    void operator()(InvalidationRegion *region) const { DeleteRegion(region); }
};
// A region with one owner, freed with it.
using OwnedRegion = std::unique_ptr<InvalidationRegion, RegionDeleter>;
// The smallest rectangle holding the region (empty for an empty region).
ImageRect RegionBounds(const InvalidationRegion *region);
