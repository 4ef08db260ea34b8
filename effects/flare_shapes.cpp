/*
 * Generates the pixel lists of the two flare shapes: a soft glow with a single variant, and a ring
 * with one variant per quarter-pixel offset of the star centre. Each generator resets its entry
 * and walks square rings of Chebyshev radius i outward, using the square's eight-fold symmetry. It
 * weighs each position by a falloff of its distance and keeps only weights above the run's pixel
 * threshold. It then sets the bounds, builds the chunk index and publishes the created flag.
 * Falloff values are kept per sixteenth of a pixel in shared caches keyed by length and render
 * kind.
 */
#include "effects/flare_shapes.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/falloff_caches.h"
#include "effects/rendering_parameters.h"
#include "effects/shape_chunks.h"
#include "runtime/run_status.h"

namespace {

// Fraction one in all three colour channels: flares are stored white and take their colour at
// painting.
constexpr uint32_t kWhite = 0xFFFFFFFE;

// Final and preview values of the same length get different keys, so the two never share cache
// slots.
uint32_t FlareCacheKey(int32_t length, bool final) {
    return uint32_t(length) | (final ? 0u : kPreviewCacheKeyBit);
}

void BeginFlare(Shape *shape, SubShapeEntry *entry) {
    // Other threads read the type of a shape whose other variants they use: write it only when
    // it changes.
    if (shape->type != SHAPE_IMAGE) shape->type = SHAPE_IMAGE;
    entry->count = 0;
    entry->left = entry->top = entry->right = entry->bottom = 0;
}

// A flare that failed leaves nothing behind and stays not created.
bool FailFlare(SubShapeEntry *entry) {
    ClearSubShapeEntry(entry);
    return false;
}

// Bounds are symmetric with right and bottom exclusive: an extent of 5 gives -5..6. The release
// store makes the pixels and chunks visible to any thread that reads created with acquire.
bool FinishFlare(Shape *shape, SubShapeEntry *entry, int32_t extent) {
    entry->left = entry->top = -extent;
    entry->right = entry->bottom = extent + 1;
    BuildShapeChunks(EffectShape::Of(shape), entry);
    __atomic_store_n(&entry->created, uint8_t(1), __ATOMIC_RELEASE);
    return true;
}

// A nonzero run result stops generation here, and the caller then clears the entry. Coordinates
// are narrowed to int16_t.
bool StorePixel(SubShapeEntry *entry, int32_t dx, int32_t dy, uint32_t weight, uint32_t growth) {
    if (CurrentResult() != 0) return false;
    return AppendShapePixel(entry, ShapePixel{int16_t(dx), int16_t(dy), kWhite, kWhite, kWhite, weight},
                            growth);
}

// ---- Soft flare

struct SoftFlare {
    int32_t length;
    double k;
    uint32_t key;

    uint32_t Compute(double g) const {
        // Falls off as a power of 1 + k·g whose exponent shrinks as length grows. At g = 0 the
        // quotient is 67108860, giving 67108860 - 65536 = 67043324. Anything below 65537 becomes
        // 0.
        const int64_t value = std::llround(67108860.0 / std::pow(1.0 + k * g, 24.0 - 0.2 * length));
        return value < 65537 ? 0 : uint32_t(value - 65536);
    }
    // The soft flare has one variant walked in one order, so its cache slots are always filled
    // from the same distances.
    uint32_t Weight(double g) const {
        const int64_t index = std::llround(g * 16.0);
        if (index >= int64_t(SoftFlareCache.kSize)) return Compute(g);
        uint32_t value;
        if (SoftFlareCache.Read(size_t(index), key, &value)) return value;
        value = Compute(g);
        SoftFlareCache.Write(size_t(index), key, value);
        return value;
    }
};

// The eight positions of (i, j) under the square's symmetries; four when j is 0 or i.
bool StoreOctants(SubShapeEntry *entry, int32_t i, int32_t j, uint32_t weight, uint32_t growth) {
    const int32_t positions[8][2] = {{i, j}, {-j, i}, {-i, -j}, {j, -i},
                                     {j, i}, {-j, -i}, {-i, j}, {i, -j}};
    // For j == 0 or j == i the last four positions repeat the first four, so storing them would
    // double those pixels.
    const int count = (j == 0 || j == i) ? 4 : 8;
    for (int n = 0; n < count; ++n)
        if (!StorePixel(entry, positions[n][0], positions[n][1], weight, growth)) return false;
    return true;
}

// ---- Ring flare

struct RingFlare {
    double inner, peak, outer;
    uint32_t key;

    uint32_t Compute(double u) const {
        // Zero outside [inner, outer]; a linear ramp up to peak and down after it, raised to the
        // fourth power and scaled to 0x3FFFFF.
        if (u < inner || u > outer) return 0;
        const double t = u >= peak ? (outer - u) / (outer - peak) : (u - inner) / (peak - inner);
        return uint32_t(std::llround(t * t * t * t * double(0x3FFFFF)));
    }
    // Slots hold the value at the slot's own distance: the sixteen variants are generated
    // concurrently, and a pixel's weight must not depend on which of them came first.
    uint32_t Weight(double u) const {
        const int64_t index = std::llround(u * 16.0);
        // Distances past the cache are beyond the ring and weigh nothing.
        if (index >= int64_t(RingFlareCache.kSize)) return 0;
        uint32_t value;
        if (RingFlareCache.Read(size_t(index), key, &value)) return value;
        value = Compute(double(index) / 16.0);
        RingFlareCache.Write(size_t(index), key, value);
        return value;
    }
};

}  // namespace

// The quarter-pixel offsets are ignored, and an empty length or intensity leaves the entry empty
// and not marked created.
bool CreateSoftFlareSubShape(Shape *shape, int32_t, int32_t) {
    SubShapeEntry *entry = &shape->entries[0][0];
    BeginFlare(shape, entry);
    const ParameterSet &p = shape->parameters->settings;
    if (p.length < 1 || p.softFlareIntensity < 1) return true;

    const EffectRun &run = *EffectShape::Of(shape)->run;
    const bool final = run.FinalRenderFlag;
    const uint32_t threshold = run.PixelThreshold;
    // The preview's falloff constant is four times larger, so its glow fades within a quarter of
    // the final radius.
    const int32_t maxRadius = final ? 1600 : 400;
    const SoftFlare flare{p.length, final ? 0.01 : 0.04, FlareCacheKey(p.length, final)};
    // Reservation step: with length 10 in the final render, (100 + 20) · (2560000 / 360 = 7111) /
    // 100 = 8533 pixels.
    const uint64_t reserve = (uint64_t(p.length) * uint64_t(p.length) + 20) *
                             (uint64_t(maxRadius) * uint64_t(maxRadius) / 360) / 100;
    const uint32_t growth = uint32_t(std::min<uint64_t>(reserve, 0x7FFFFFFF));
    if (!ReserveShapePixels(entry, growth)) return FailFlare(entry);

    if (!StorePixel(entry, 0, 0, flare.Weight(0.0), growth)) return FailFlare(entry);
    int32_t last = maxRadius;
    // Stops after the first ring whose axis pixel (j == 0) is at or below the threshold. That
    // ring's radius becomes the extent; if no ring fades, the extent stays maxRadius.
    for (int32_t i = 1; i <= maxRadius && last == maxRadius; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            const uint32_t weight = flare.Weight(std::sqrt(double(i) * i + double(j) * j));
            if (weight <= threshold) {
                // The axis pixel is the nearest of its ring, so once it is faint the rest of the
                // ring is too.
                if (j == 0) {
                    last = i;
                    break;
                }
                continue;
            }
            if (!StoreOctants(entry, i, j, weight, growth)) return FailFlare(entry);
        }
    }
    return FinishFlare(shape, entry, last);
}

bool CreateRingFlareSubShape(Shape *shape, int32_t xq, int32_t yq) {
    SubShapeEntry *entry = &shape->entries[xq][yq];
    BeginFlare(shape, entry);
    const ParameterSet &p = shape->parameters->settings;
    if (p.length < 1 || p.ringFlareIntensity < 1) return true;

    const EffectRun &run = *EffectShape::Of(shape)->run;
    const bool final = run.FinalRenderFlag;
    const uint32_t threshold = run.PixelThreshold;
    // With length 25 in the final render the scale is 50² · 0.01 + 1 = 26, so inner is 13, peak
    // 22.1 and outer 44.85.
    const double scale = ((p.length + 25.0) * (p.length + 25.0) * 0.01 + 1.0) * (final ? 1.0 : 0.5);
    const RingFlare ring{0.5 * scale, 0.85 * scale, 1.725 * scale, FlareCacheKey(p.length, final)};
    // A ring of radius i reaches at most i·√2, so rings below inner/√2 lie wholly inside the hole.
    // With the numbers above, first is 9 and last is 46.
    const int32_t first = int32_t(std::llround(ring.inner * 0.7071));
    const int32_t last = int32_t(std::llround(ring.outer)) + 1;
    // Growth step 3 · (46² - 9²) = 6105 for that example, clamped to at least 1.
    const uint64_t step = 3ull * uint64_t(last) * uint64_t(last) - 3ull * uint64_t(first) * uint64_t(first);
    const uint32_t growth = uint32_t(std::clamp<uint64_t>(step, 1, 0x7FFFFFFF));

    for (int32_t i = first; i <= last; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            const int32_t positions[8][2] = {{i, j}, {-j, i}, {-i, -j}, {j, -i},
                                             {j, i}, {-j, -i}, {-i, j}, {i, -j}};
            const int count = (j == 0 || j == i) ? 4 : 8;
            for (int n = 0; n < count; ++n) {
                // Positions are measured in quarter pixels from the star's offset, which breaks
                // the symmetry. Each of the eight positions therefore gets its own distance and
                // threshold test.
                const double ex = 4.0 * positions[n][0] - xq, ey = 4.0 * positions[n][1] - yq;
                const uint32_t weight = ring.Weight(std::sqrt(ex * ex + ey * ey) / 4.0);
                if (weight <= threshold) continue;
                if (!StorePixel(entry, positions[n][0], positions[n][1], weight, growth))
                    return FailFlare(entry);
            }
        }
    }
    return FinishFlare(shape, entry, last);
}
