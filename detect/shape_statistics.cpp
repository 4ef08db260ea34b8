// The two image queries the star analysis runs with its templates: grey-level statistics and
// the weighted mean colour of the analysis image under a shape.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "detect/shape.h"
#include "runtime/debug_report.h"

namespace {

// A weight of 1.0 in the shape pixels' fixed-point fractions.
constexpr double kFractionScale = 4294967294.0;
// Variants of up to this many pixels keep their level/weight pairs on the stack; larger ones
// allocate them.
constexpr uint32_t kLocalPairs = 512;

struct LevelAndWeight {
    uint32_t level;
    double weight;
};

bool Inside(const ImageRect &r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

bool AnalyzeShapeFrom(const ShapeAnalysisSource &source, Shape *shape, double x, double y,
                      ShapeStatistics *statistics) {
    const SubShapeEntry *entry = EnsureSubShape(shape, x, y, SHAPEUSER_ANALYZE);
    if (!entry) return false;

    LevelAndWeight local[kLocalPairs];
    LevelAndWeight *pairs = local;
    if (entry->count > kLocalPairs) {
        pairs = static_cast<LevelAndWeight *>(std::malloc(entry->count * sizeof(LevelAndWeight)));
        if (!pairs) {
            REPORT_DEBUG(kTitleUnexpected, "Failed to allocate memory for statistical analysis of shape.");
            return false;
        }
    }

    // Floor rather than truncation, so a star at x = −0.5 sits on pixel −1, matching the variant
    // QuarterOf chose.
    const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
    // When no shape pixel falls inside the rect, the result is minimum 0xFFFFFFFE, maximum 0, and
    // mean, deviation and level all 0.
    uint32_t minimum = 0xFFFFFFFE, maximum = 0, used = 0;
    double weightSum = 0.0, weightedSum = 0.0;
    const ShapePixel *pixels = entry->Pixels();
    for (uint32_t i = 0; i < entry->count; ++i) {
        const int32_t px = ix + pixels[i].dx, py = iy + pixels[i].dy;
        if (!Inside(source.rect, px, py)) continue;
        uint32_t rgb[3];
        source.read(source.context, px, py, rgb);
        // Grey level is the plain mean of the three channels, summed in 64 bits.
        const uint32_t level = uint32_t((uint64_t(rgb[0]) + rgb[1] + rgb[2]) / 3);
        const double w = pixels[i].weight / kFractionScale;
        minimum = std::min(minimum, level);
        maximum = std::max(maximum, level);
        weightSum += w;
        weightedSum += w * level;
        pairs[used++] = {level, w};
    }

    // Weighted standard deviation, taken in a second pass over the kept pairs once the mean is
    // known.
    double mean = 0.0, deviation = 0.0;
    if (weightSum > 0.0) {
        mean = weightedSum / weightSum;
        double spread = 0.0;
        for (uint32_t i = 0; i < used; ++i) {
            const double d = pairs[i].level - mean;
            spread += pairs[i].weight * d * d;
        }
        deviation = std::sqrt(spread / weightSum);
    }
    if (pairs != local) std::free(pairs);

    statistics->minimum = minimum;
    // Mean is clamped to the fraction scale before narrowing to 32 bits.
    statistics->mean = mean >= kFractionScale ? 0xFFFFFFFE : uint32_t(mean);
    statistics->maximum = maximum;
    statistics->deviation = deviation;
    // Kept as a double, so it may be negative when the deviation exceeds the mean.
    statistics->level = mean - deviation;
    return true;
}

bool SampleShapeFrom(const ShapeAnalysisSource &source, Shape *shape, double x, double y, ImageSample *sample) {
    const SubShapeEntry *entry = EnsureSubShape(shape, x, y, SHAPEUSER_SAMPLE);
    if (!entry) return false;

    const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
    uint64_t sums[3] = {0, 0, 0}, weightSum = 0;
    const ShapePixel *pixels = entry->Pixels();
    for (uint32_t i = 0; i < entry->count; ++i) {
        const int32_t px = ix + pixels[i].dx, py = iy + pixels[i].dy;
        if (!Inside(source.rect, px, py)) continue;
        uint32_t rgb[3];
        source.read(source.context, px, py, rgb);
        // Each channel's contribution is scaled to real weight and rounded per pixel. For example,
        // a level of 1000 at half weight adds 500, while weightSum stays in raw fixed-point units.
        const uint64_t w = pixels[i].weight;
        for (int c = 0; c < 3; ++c)
            sums[c] += uint64_t(std::llround(double(rgb[c]) * double(w) / kFractionScale));
        weightSum += w;
    }

    uint32_t channels[3] = {0, 0, 0};
    if (weightSum > 0) {
        for (int c = 0; c < 3; ++c) {
            // The ratio equals the weighted mean level divided by the scale. Multiplying back
            // gives the mean, for example one pixel of level 1000 at full weight:
            // 1000/4294967294·4294967294 = 1000. When the weight sum is zero, the sample is black.
            const double ratio = double(sums[c]) / double(weightSum);
            channels[c] = ratio >= 1.0 ? 0xFFFFFFFE : uint32_t(std::llround(ratio * kFractionScale));
        }
    }
    *sample = {channels[0], channels[1], channels[2], 0xFFFFFFFE, 0xFFFFFFFE};
    return true;
}
