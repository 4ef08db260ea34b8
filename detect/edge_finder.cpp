// Edge distances along eight rays from a candidate; a candidate in a flat region has its region
// flood-filled instead.
#include <algorithm>
#include <cmath>

#include "detect/star_kernel.h"

namespace {

// radii[d] of MeasureRayRadii is measured along entry d; the diagonal entries step one pixel in
// each axis.
constexpr int kDirections[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int32_t kFineSampleLimit = 96;
// The sample array is sized by this limit, so it also holds a fine pass's shorter rays.
constexpr int32_t kCoarseSampleLimit = 266;
constexpr double kSqrt2 = 1.4142135623730951;

// Requires from ≤ to; the division truncates toward zero.
int64_t MeanOf(const int64_t *s, int32_t from, int32_t to) {  // inclusive, integer mean
    int64_t sum = 0;
    for (int32_t i = from; i <= to; ++i) sum += s[i];
    return sum / (to - from + 1);
}

// The smoothed levels before, after and next to step k, and how to judge their drops.
struct EdgeStep {
    // w and v are the smoothed levels before and after step k; n is the level after that.
    int64_t w, v, n;
    int64_t nextDrop;
    int64_t threshold;
    // On diagonal rays a drop is multiplied by 100 and divided by this.
    int64_t diagonalDivisor;
    // The edge distance in samples is fraction × unit + offset.
    double unit, offset;
};

// The smoothing widens as k grows, and the threshold shrinks. Example with t = 100: k = 3 compares
// pair means against 58, and k = 12 compares three-sample means against 22.
EdgeStep StepAt(const int64_t *s, int32_t k, int64_t t) {
    EdgeStep e{};
    if (k == 2) {
        e = {s[0], s[1], s[2], 0, t, 141, 1.0, 0.0};
    } else if (k == 3) {
        e = {(s[0] + s[1]) >> 1, (s[1] + s[2]) >> 1, (s[2] + s[3]) >> 1, 0, t * 10 / 17, 141, 1.0, 0.5};
    } else if (k <= 7) {
        e = {(s[k - 4] + s[k - 3]) >> 1, (s[k - 3] + s[k - 2]) >> 1, 0, 0, t * 10 / 24, 141, 1.0, k - 3.5};
        e.nextDrop = ((s[k - 2] + s[k - 1]) >> 1) - ((s[k - 1] + s[k]) >> 1);
        return e;
    } else if (k <= 11) {
        e = {MeanOf(s, k - 6, k - 4), MeanOf(s, k - 4, k - 2), MeanOf(s, k - 2, k), 0, t * 10 / 35, 283, 2.0, k - 5.0};
    } else {
        e = {MeanOf(s, k - 8, k - 6), MeanOf(s, k - 5, k - 3), MeanOf(s, k - 2, k), 0,
             t * 10 / (k + 33), 424, 3.0, k - 7.0};
    }
    e.nextDrop = e.v - e.n;
    return e;
}

enum class RayEnd { kEdge, kNoEdge, kFlat };

RayEnd WalkRay(const AnalysisPass &pass, int32_t cx, int32_t cy, int direction, double *distance) {
    const AnalysisImage &image = *pass.image;
    const int dx = kDirections[direction][0], dy = kDirections[direction][1];
    const bool diagonal = dx != 0 && dy != 0;
    const int32_t limit = pass.fine ? kFineSampleLimit : kCoarseSampleLimit;
    uint32_t c0[3];
    image.Color(cx, cy, c0);
    // The base drop threshold; for example, a peak of 65535 gives 771.
    const int64_t t = pass.peak / 85;

    int64_t s[kCoarseSampleLimit];
    s[0] = image.Brightness(cx, cy);
    // gmin starts above any level, so the first minimum is s[1]; s[0] counts toward hmax only.
    int64_t hmax = s[0], gmin = 0xFFFFFF;
    bool colourChange = false;
    for (int32_t k = 1; k < limit; ++k) {
        const int32_t x = cx + k * dx, y = cy + k * dy;
        if (!image.Inside(x, y)) return RayEnd::kNoEdge;
        uint32_t p[3];
        image.Color(x, y, p);
        s[k] = (int64_t(p[0]) + p[1] + p[2]) / 3;
        // The ray has a colour change once any channel differs from the centre's by more than an
        // eighth of it; after that, the check stops.
        for (int c = 0; c < 3 && !colourChange; ++c)
            if (std::llabs(int64_t(p[c]) - int64_t(c0[c])) > int64_t(c0[c] >> 3)) colourChange = true;

        // An edge is looked for only once the level has fallen more than 1/35 below the running
        // maximum (3500 → below 3400).
        if (k >= 2 && std::min(s[k], gmin) < hmax - hmax / 35) {
            const EdgeStep e = StepAt(s, k, t);
            int64_t drop = e.w - e.v, next = e.nextDrop;
            if (diagonal) {
                drop = drop * 100 / e.diagonalDivisor;
                next = next * 100 / e.diagonalDivisor;
            }
            // The step must drop more than the threshold and also exceed the next drop by that
            // much, so it is steeper than what follows.
            if (drop > e.threshold && drop - next > e.threshold) {
                // The fraction locates the midpoint between gmin and hmax within the step.
                // Example: w = 1000, v = 600, gmin = 200, hmax = 1200 give (1000 − 700) / 400 =
                // 0.75, which at k = 2 becomes distance 0.75, or 1.06 on a diagonal.
                const double fraction =
                    e.w == e.v ? 0.5 : double(e.w - (gmin + hmax) / 2) / double(e.w - e.v);
                *distance = (fraction * e.unit + e.offset) * (diagonal ? kSqrt2 : 1.0);
                return RayEnd::kEdge;
            }
        }
        hmax = std::max(hmax, s[k]);
        gmin = std::min(gmin, s[k]);
    }
    // Without an edge, a ray that stayed within an eighth of the centre's colour counts as flat.
    return colourChange ? RayEnd::kNoEdge : RayEnd::kFlat;
}

}  // namespace

bool MeasureRayRadii(const AnalysisPass &pass, double x, double y, double radii[8]) {
    // The centre is truncated to a pixel, so the radii are measured from that pixel.
    const int32_t cx = int32_t(x), cy = int32_t(y);
    for (int d = 0; d < 8; ++d) {
        radii[d] = -1.0;
        const RayEnd end = WalkRay(pass, cx, cy, d, &radii[d]);
        // One flat ray ends the measurement. If a flag is present, it is raised and the caller
        // handles the region; otherwise the region is filled here. In both cases every radius
        // reads −1.
        if (end == RayEnd::kFlat) {
            if (pass.flatRegionMet)
                pass.flatRegionMet->store(true, std::memory_order_relaxed);
            else
                FloodFillRegion(pass, cx, cy);
            std::fill(radii, radii + 8, -1.0);
            return false;
        }
        // −1 means this ray found no edge.
        if (end == RayEnd::kNoEdge) radii[d] = -1.0;
    }
    return true;
}
