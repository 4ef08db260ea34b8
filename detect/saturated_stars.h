// Saturated regions: plateaus of pixels at the analysis image's maximum (a clipped star core,
// with or without a streak of charge bleeding along its column). Each plateau, with the light
// that falls off from it down to the candidate level, is claimed before the band analysis, so
// that no candidate on it, along its streak or at the streak's ends is measured; a plateau that
// looks like a star gives one entry, centred on the light around the plateau's core.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/star_kernel.h"
#include "image/tracked_buffer.h"

struct SaturatedStar {
    double x, y, radius;
    uint32_t brightness, red, green, blue;
};

struct SaturationMap {
    ImageRect rect{};
    int64_t width = 0;
    TrackedBuffer claimed;  // one bit a pixel of the analysis image; empty when nothing is claimed
    std::vector<SaturatedStar> stars;

    bool Claimed(int32_t x, int32_t y) const {
        if (!claimed.data || x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
            return false;
        const uint64_t i = uint64_t(int64_t(y) - rect.top) * uint64_t(width) + uint64_t(int64_t(x) - rect.left);
        return (static_cast<const uint64_t *>(claimed.data)[i >> 6] >> (i & 63)) & 1;
    }
};

// Finds and claims the saturated regions of the pass's image; in the fine pass also measures
// their stars (the pass's templates must be installed as the shape source). False (and *gResult
// -108) when memory ran out.
bool FindSaturatedStars(const AnalysisPass &pass, SaturationMap *map);
void ReleaseSaturationMap(SaturationMap *map);

// Inserts the stars whose centre row lies in [top, bottom) into a band's list.
void SeedSaturatedStars(const SaturationMap &map, int32_t top, int32_t bottom, LightSourceList *list);
