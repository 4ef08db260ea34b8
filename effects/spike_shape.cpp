// The spike walk. Positions are in quarter pixels: pixel (dx, dy) sits at (4 dx, 4 dy) and the
// star centre at (xq, yq). A ray is walked along its major axis (columns when it runs more
// sideways than up or down, else rows); at each major step two minor walks leave the ray's axis
// in opposite directions and stop at the first pixel too faint to keep.
#include "effects/spike_shape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/effect_tables.h"
#include "effects/falloff_caches.h"
#include "effects/fraction_math.h"
#include "effects/rendering_parameters.h"
#include "effects/shape_chunks.h"
#include "runtime/run_status.h"

namespace {

constexpr int64_t kQuarter = 4;
// Offsets are 16-bit, so no ray may leave that range whatever the image size.
constexpr int64_t kOffsetLimit = 32767 * kQuarter;

// Radial falloff at distance r (quarter pixels) for a spike of this length.
uint32_t ComputeSpikeFalloff(double r, int32_t length) {
    return RatioToFraction(4.0 / std::pow(1.0 + r * 0.1, 180.0 / (length + 25)) - 0.00018);
}

// The cache is indexed by the rounded distance and holds the value at that distance, so that
// the value a pixel gets never depends on which thread or variant filled the slot first.
uint32_t SpikeFalloff(double r, int64_t rho, int32_t length) {
    if (rho >= int64_t(SpikeFalloffCache.kSize)) return ComputeSpikeFalloff(r, length);
    uint32_t value;
    if (SpikeFalloffCache.Read(size_t(rho), uint32_t(length), &value)) return value;
    value = ComputeSpikeFalloff(double(rho), length);
    SpikeFalloffCache.Write(size_t(rho), uint32_t(length), value);
    return value;
}

// Everything one ray needs, fixed before the walk starts.
struct Ray {
    SubShapeEntry *entry;
    double xq, yq;
    double width, core2, d, f;  // cross-section constants
    int32_t length;
    uint32_t intensity;
    uint32_t threshold;
    int64_t limit;
    uint32_t growth;
    uint64_t rainbowSaturation;   // full saturation, a fraction
    int64_t rainbowDivisor;
    const uint32_t *rainbowTable;
    bool grayscale;
    bool columnWalk;
    double k;  // |major direction|: turns a minor distance into a distance across the ray
    // The rainbow colour depends only on the rounded distance, which neighbouring pixels share:
    // the last one computed is kept.
    mutable int64_t colourRho = -1;
    mutable uint32_t colour[3] = {};
};

void RainbowColour(const Ray &ray, int64_t rho, ShapePixel *pixel) {
    if (rho != ray.colourRho) {
        const int64_t q = rho * 270 / ray.rainbowDivisor;
        const uint64_t saturation = q >= 3000 ? ray.rainbowSaturation
                                              : (ray.rainbowSaturation / 3000) * uint64_t(q);
        for (int channel = 0; channel < 3; ++channel) {
            const uint32_t cycle = ray.rainbowTable[(q + 900 * channel) % kFullCircle];
            ray.colour[channel] = uint32_t(0xFFFFFFFEu - ApplyFraction(cycle, saturation));
        }
        if (ray.grayscale) ray.colour[1] = ray.colour[2] = ray.colour[0];
        ray.colourRho = rho;
    }
    pixel->c0 = ray.colour[0];
    pixel->c1 = ray.colour[1];
    pixel->c2 = ray.colour[2];
}

// Weight and colour of the pixel at quarter position (x, y), delta its signed distance across
// the ray. Returns false when the pixel is rejected (the walk in this direction ends).
bool EvaluatePixel(const Ray &ray, int64_t x, int64_t y, double delta, ShapePixel *pixel) {
    const double ex = double(x) - ray.xq, ey = double(y) - ray.yq;
    const double r = std::sqrt(ex * ex + ey * ey);
    const int64_t rho = std::llround(r);
    const uint64_t a = ApplyFraction(ray.intensity, SpikeFalloff(r, rho, ray.length));

    const double s = (1.0 - (delta - ray.core2) * ray.width / (r * ray.f + 1.0)) / (r * ray.d + 1.0);
    if (!(s > 0.0)) return false;
    const double factor = s > 1.0 ? 1.0 : s * s * s;
    const uint64_t v = ApplyFraction(a, uint64_t(std::llround(factor * kFractionOne)));
    if (v <= ray.threshold) return false;

    pixel->dx = int16_t(x / kQuarter);
    pixel->dy = int16_t(y / kQuarter);
    pixel->weight = uint32_t(v);
    RainbowColour(ray, rho, pixel);
    return true;
}

void WidenBox(SubShapeEntry *entry, bool horizontal, int64_t position) {
    const int32_t p = int32_t(position / kQuarter);
    if (horizontal) {
        entry->left = std::min(entry->left, p);
        entry->right = std::max(entry->right, p + 1);
    } else {
        entry->top = std::min(entry->top, p);
        entry->bottom = std::max(entry->bottom, p + 1);
    }
}

enum class StepEnd { kContinue, kEndRay, kFailed };

struct Walk {
    int64_t stop;  // the position that ended it
    bool failed;
};

// One minor walk from start in steps of dm; evaluate(m, pixel) decides each pixel.
template <typename Evaluate>
Walk MinorWalk(const Ray &ray, int64_t start, int64_t dm, uint32_t *maxWeight, Evaluate evaluate) {
    ShapePixel pixel{};
    int64_t m = start;
    for (;; m += dm) {
        if (std::llabs(m) > ray.limit) break;
        if (CurrentResult() != 0) return {m, true};
        if (!evaluate(m, &pixel)) break;
        if (!AppendShapePixel(ray.entry, pixel, ray.growth)) return {m, true};
        *maxWeight = std::max(*maxWeight, pixel.weight);
    }
    return {m, false};
}

StepEnd FinishStep(const Ray &ray, const Walk &low, const Walk &high, uint32_t maxWeight) {
    WidenBox(ray.entry, !ray.columnWalk, low.stop);
    WidenBox(ray.entry, !ray.columnWalk, high.stop);
    if (low.failed || high.failed) return StepEnd::kFailed;
    return maxWeight <= ray.threshold ? StepEnd::kEndRay : StepEnd::kContinue;
}

// One major step of the general walk: the two minor walks either side of the axis.
StepEnd GeneralStep(const Ray &ray, int64_t major, double axis, bool minorNegative) {
    int64_t start = int64_t(std::trunc(axis)) / kQuarter * kQuarter;
    if (minorNegative) start -= kQuarter;
    auto at = [&](int64_t m, double delta, ShapePixel *pixel) {
        return ray.columnWalk ? EvaluatePixel(ray, major, m, delta, pixel)
                              : EvaluatePixel(ray, m, major, delta, pixel);
    };
    uint32_t maxWeight = 0;
    const Walk low = MinorWalk(ray, start, -kQuarter, &maxWeight, [&](int64_t m, ShapePixel *p) {
        return at(m, (axis - double(m)) * ray.k, p);
    });
    if (low.failed) return FinishStep(ray, low, low, maxWeight);
    const Walk high = MinorWalk(ray, start + kQuarter, kQuarter, &maxWeight,
                                [&](int64_t m, ShapePixel *p) {
                                    return at(m, (double(m) - axis) * ray.k, p);
                                });
    return FinishStep(ray, low, high, maxWeight);
}

// One column of a ray pointing right from a star at (0, 0): the pixels at dy and -dy are the
// same, so each is computed once and appended in the general walk's order.
StepEnd MirroredColumnStep(const Ray &ray, int64_t major, std::vector<ShapePixel> &column,
                           std::vector<uint8_t> &kept) {
    column.clear();
    kept.clear();
    auto pixelAt = [&](int64_t m, ShapePixel *pixel) {
        const size_t index = size_t(std::llabs(m) / kQuarter);
        while (column.size() <= index) {
            ShapePixel computed{};
            const int64_t distance = int64_t(column.size()) * kQuarter;
            kept.push_back(EvaluatePixel(ray, major, distance, double(distance), &computed));
            column.push_back(computed);
        }
        if (!kept[index]) return false;
        *pixel = column[index];
        pixel->dy = int16_t(m / kQuarter);
        return true;
    };
    uint32_t maxWeight = 0;
    const Walk low = MinorWalk(ray, 0, -kQuarter, &maxWeight, pixelAt);
    if (low.failed) return FinishStep(ray, low, low, maxWeight);
    const Walk high = MinorWalk(ray, kQuarter, kQuarter, &maxWeight, pixelAt);
    return FinishStep(ray, low, high, maxWeight);
}

Ray MakeRay(SubShapeEntry *entry, const SpikeStyle &style, int32_t xq, int32_t yq, double w,
            double c, int32_t length, uint32_t intensity, uint32_t threshold) {
    const double spread = std::pow(style.spikeSpread * 0.01, 3.0);
    Ray ray{};
    ray.entry = entry;
    ray.xq = xq;
    ray.yq = yq;
    ray.width = w;
    ray.core2 = 2.0 * c;
    ray.d = spread * 0.0005;
    ray.f = spread * w * 0.1;
    ray.length = length;
    ray.intensity = intensity;
    ray.threshold = threshold;
    ray.limit = std::min(style.maximumExtent * kQuarter, kOffsetLimit);
    ray.growth = threshold < 2048 ? 0xC0000 : 0x50000;
    ray.rainbowSaturation =
        uint64_t(std::clamp<int64_t>(int64_t(style.rainbowIntensity) * kFractionPercent, 0,
                                     0xFFFFFFFE));
    ray.rainbowDivisor = RainbowDivisor(style.rainbowFrequency);
    ray.rainbowTable = AngleTables().RainbowTable;
    ray.grayscale = style.grayscale;
    return ray;
}

}  // namespace

bool AddSpike(SubShapeEntry *entry, const SpikeStyle &style, int32_t xq, int32_t yq,
              int32_t theta, double w, double c, int32_t length, uint32_t intensity) {
    const uint32_t threshold = style.pixelThreshold;
    if (length <= 0 || intensity <= threshold) return true;
    Ray ray = MakeRay(entry, style, xq, yq, w, c, length, intensity, threshold);

    const double dirX = SineOf(theta), dirY = -CosineOf(theta);
    ray.columnWalk = std::fabs(dirX) >= std::fabs(dirY);
    const double majorDir = ray.columnWalk ? dirX : dirY;
    const double minorDir = ray.columnWalk ? dirY : dirX;
    ray.k = std::fabs(majorDir);
    const int64_t step = majorDir > 0.0 ? kQuarter : -kQuarter;
    const double slope = minorDir / majorDir;
    const double originMajor = ray.columnWalk ? ray.xq : ray.yq;
    const double originMinor = ray.columnWalk ? ray.yq : ray.xq;
    const bool mirrored =
        style.mirroredColumns && NormalizeAngle(theta) == 900 && xq == 0 && yq == 0;

    std::vector<ShapePixel> column;
    std::vector<uint8_t> kept;
    int64_t major = step > 0 ? 0 : -kQuarter;
    StepEnd end = StepEnd::kContinue;
    for (;; major += step) {
        if (std::llabs(major) > ray.limit) break;
        const double axis = originMinor + (double(major) - originMajor) * slope;
        end = mirrored ? MirroredColumnStep(ray, major, column, kept)
                       : GeneralStep(ray, major, axis, minorDir < 0.0);
        if (end != StepEnd::kContinue) break;
    }
    WidenBox(entry, ray.columnWalk, major);
    return end != StepEnd::kFailed;
}

namespace {

uint32_t ClampFraction(int64_t value) { return uint32_t(std::clamp<int64_t>(value, 0, 0xFFFFFFFE)); }

// The generation plan of one variant: pixels of the first rays tell how much to reserve for
// the rest, so the buffer grows once instead of step by step.
class SpikeBuilder {
public:
    SpikeBuilder(SubShapeEntry *entry, const ParameterSet &p, const EffectRun &run, int32_t xq, int32_t yq)
        : entry_(entry), p_(p), xq_(xq), yq_(yq) {
        style_.pixelThreshold = run.PixelThreshold;
        style_.maximumExtent = run.MaximumExtent;
        style_.spikeSpread = p.spikeSpread;
        style_.rainbowIntensity = p.rainbowIntensity;
        style_.rainbowFrequency = p.rainbowFrequency;
        style_.grayscale = run.Grayscale();
        w1_ = p.spikeSharpness * 0.0025 + 0.01;
        w2_ = p.spikeSharpness * 0.001 + 0.01;
        secondaryLength_ = (p.length + 1) * 70 / 100;
        secondaryBase_ = int64_t(p.secondarySpikeIntensity) * kFractionPercent / 100;
    }

    bool Build() {
        const bool secondary = p_.secondarySpikeIntensity > 0 && secondaryLength_ > 0;
        if (secondary) {
            const uint32_t before = entry_->count;
            if (!Secondary(0)) return false;
            plannedReserve_ = 83ull * (entry_->count - before);
        }
        if (p_.intensity > 0 && !Primaries()) return false;
        if (!secondary) return true;
        if (plannedReserve_ && !Reserve(plannedReserve_)) return false;
        for (size_t i = 1; i < kSecondarySpikeCount; ++i)
            if (!Secondary(i)) return false;
        return true;
    }

private:
    bool Primaries() {
        const int32_t points = p_.numberOfPoints;
        const uint32_t intensity = ClampFraction(int64_t(p_.intensity) * kFractionPercent);
        for (int32_t i = 0; i < points; ++i) {
            const uint32_t before = entry_->count;
            if (!AddSpike(entry_, style_, xq_, yq_, p_.angle + i * 3600 / points, w1_, kSpikeCore,
                          p_.length, intensity))
                return false;
            if (i == 0) {
                const uint64_t reserve = plannedReserve_ + uint64_t(points) * (entry_->count - before);
                plannedReserve_ = 0;
                if (!Reserve(reserve)) return false;
            }
        }
        return true;
    }

    bool Secondary(size_t i) {
        const SecondarySpike &spike = SecondarySpikeTable[i];
        return AddSpike(entry_, style_, xq_, yq_, p_.angle + spike.offset, w2_, kSpikeCore,
                        secondaryLength_, ClampFraction(secondaryBase_ * spike.percent));
    }

    bool Reserve(uint64_t n) {
        return n == 0 || ReserveShapePixels(entry_, uint32_t(std::min<uint64_t>(n, 0x7FFFFFFF)));
    }

    SubShapeEntry *entry_;
    const ParameterSet &p_;
    int32_t xq_, yq_;
    SpikeStyle style_;
    double w1_, w2_;
    int32_t secondaryLength_;
    int64_t secondaryBase_;
    uint64_t plannedReserve_ = 0;
};

}  // namespace

bool CreateSpikeSubShape(Shape *shape, int32_t xq, int32_t yq) {
    // Other threads read the type of a shape whose other variants they use: write it only when
    // it changes.
    if (shape->type != SHAPE_IMAGE) shape->type = SHAPE_IMAGE;
    SubShapeEntry *entry = &shape->entries[xq][yq];
    entry->count = 0;
    entry->left = entry->top = entry->right = entry->bottom = 0;

    const ParameterSet &p = shape->parameters->settings;
    bool ok = true;
    if (p.length >= 1) ok = SpikeBuilder(entry, p, *EffectShape::Of(shape)->run, xq, yq).Build();
    BuildShapeChunks(EffectShape::Of(shape), entry);
    __atomic_store_n(&entry->created, uint8_t(1), __ATOMIC_RELEASE);
    return ok;
}
