// The loops here run for every painted shape pixel: they work on eight pixels at a time, and
// are built a second time for processors with AVX2 (chosen by the run's EffectLoops).
#include "effects/effect_accumulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "effects/fraction_math.h"
#include "effects/processor_features.h"
#include "image/channel_encoders.h"
#include "image/gamma_tables.h"
#include "runtime/run_status.h"

namespace {

// The additive mode's ceiling as a float (2^32: 4294967294 is not a float); a sum of whole
// levels below it is below 4294967294 as well.
constexpr float kCeiling = 4294967296.0f;
// Adding and taking away 1.5 x 2^23 rounds a non-negative float to the nearest whole number
// (exactly below 2^22; above, off by less than a part in 2^23, where it does not matter): the
// additive mode's rounding of each contribution.
constexpr float kRounder = 12582912.0f;

// Eight lanes; the compiler splits them in two where the processor has only 128-bit vectors.
// The helpers below are always inlined into the loops, so the note that passing such vectors
// between functions differs with and without AVX does not concern them.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Lanes __attribute__((vector_size(32)));
// Eight floats fill one 32-byte Lanes vector; the loops step by this count and finish any leftover
// pixels one at a time.
constexpr uint32_t kLanes = 8;

// Copying through memcpy lets the plane and scratch pointers have any alignment, not only 32
// bytes.
[[gnu::always_inline]] inline Lanes Load(const float *p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store(float *p, Lanes v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline Lanes Broadcast(float x) { return Lanes{x, x, x, x, x, x, x, x}; }

// Between 2^23 and 2^24 a float's spacing is 1, so the add rounds away the fraction. 3.4 becomes
// 12582915.4, rounds to 12582915, and gives 3. A tie rounds to even: 2.5 gives 2.
[[gnu::always_inline]] inline Lanes Whole(Lanes x) { return (x + kRounder) - kRounder; }
inline float Whole(float x) { return (x + kRounder) - kRounder; }

// The comparison yields a mask per lane. A lane whose new sum would reach kCeiling keeps its old
// sum, so an overflowing contribution is dropped whole rather than clamped, and a sum never
// reaches the ceiling.
[[gnu::always_inline]] inline Lanes Added(Lanes sum, Lanes amount) {
    const Lanes next = sum + amount;
    return next < kCeiling ? next : sum;
}
inline float Added(float sum, float amount) {
    const float next = sum + amount;
    return next < kCeiling ? next : sum;
}

// Adds one pixel's rounded contributions when the brightest of them is above the threshold.
inline void AddPixel(float *red, float *green, float *blue, float r, float g, float b, float threshold) {
    // The test uses the brightest of the three rounded contributions. A pixel at or below the
    // threshold adds nothing to any plane, so the channels are never added one without the others.
    if (std::max({r, g, b}) <= threshold) return;
    *red = Added(*red, r);
    *green = Added(*green, g);
    *blue = Added(*blue, b);
}

[[gnu::always_inline]] inline void AddLanes(float *red, float *green, float *blue, Lanes r, Lanes g, Lanes b, Lanes threshold) {
    // The nested selects take the lane-wise maximum. Lanes that fail the test add zero, which
    // Added keeps because every sum stays below the ceiling.
    const Lanes brightest = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const auto add = brightest > threshold;
    const Lanes none = Broadcast(0.0f);
    Store(red, Added(Load(red), add ? r : none));
    Store(green, Added(Load(green), add ? g : none));
    Store(blue, Added(Load(blue), add ? b : none));
}

}  // namespace

namespace effect_loops {

// The generic loops: eight halves at a time widened one by one, then added as vectors.
static void WidenEight(const uint16_t *halves, float *floats) {
    // Each half is widened on its own by FloatOfHalf, so no processor half-conversion instruction
    // is needed.
    for (uint32_t k = 0; k < kLanes; ++k) floats[k] = FloatOfHalf(halves[k]);
}

void AddRunGeneric(float *red, float *green, float *blue, const uint16_t *lightRed, const uint16_t *lightGreen,
                   const uint16_t *lightBlue, uint32_t n, const float scale[3], float threshold) {
    const Lanes sr = Broadcast(scale[0]), sg = Broadcast(scale[1]), sb = Broadcast(scale[2]);
    const Lanes t = Broadcast(threshold);
    float r[kLanes], g[kLanes], b[kLanes];
    uint32_t i = 0;
    // Only whole groups of eight go through the vector body. For n = 13, one group covers pixels 0
    // to 7 and the tail loop does pixels 8 to 12.
    for (; i + kLanes <= n; i += kLanes) {
        WidenEight(lightRed + i, r);
        WidenEight(lightGreen + i, g);
        WidenEight(lightBlue + i, b);
        AddLanes(red + i, green + i, blue + i, Whole(Load(r) * sr), Whole(Load(g) * sg), Whole(Load(b) * sb), t);
    }
    // The tail uses the scalar helpers with the same rounding, threshold and ceiling, so a pixel's
    // sum does not depend on where the run splits.
    for (; i < n; ++i)
        AddPixel(red + i, green + i, blue + i, Whole(FloatOfHalf(lightRed[i]) * scale[0]),
                 Whole(FloatOfHalf(lightGreen[i]) * scale[1]), Whole(FloatOfHalf(lightBlue[i]) * scale[2]), threshold);
}

// The same with the processor's half conversion and 256-bit vectors.
__attribute__((target("avx2,f16c"))) void AddRunAvx2(float *red, float *green, float *blue,
                                                     const uint16_t *lightRed, const uint16_t *lightGreen,
                                                     const uint16_t *lightBlue, uint32_t n, const float scale[3],
                                                     float threshold) {
    const __m256 sr = _mm256_set1_ps(scale[0]), sg = _mm256_set1_ps(scale[1]), sb = _mm256_set1_ps(scale[2]);
    const __m256 t = _mm256_set1_ps(threshold), rounder = _mm256_set1_ps(kRounder);
    const __m256 ceiling = _mm256_set1_ps(kCeiling);
    // This loads eight halves unaligned and converts them with the F16C instruction.
    auto widen = [](const uint16_t *p) __attribute__((target("avx2,f16c"))) {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    };
    auto whole = [&](__m256 x) __attribute__((target("avx2,f16c"))) {
        return _mm256_sub_ps(_mm256_add_ps(x, rounder), rounder);
    };
    // The ordered less-than is false for NaN, so blendv then keeps the old sum, as it does for a
    // sum reaching the ceiling.
    auto add = [&](float *sum, __m256 amount) __attribute__((target("avx2,f16c"))) {
        const __m256 before = _mm256_loadu_ps(sum), next = _mm256_add_ps(before, amount);
        _mm256_storeu_ps(sum, _mm256_blendv_ps(before, next, _mm256_cmp_ps(next, ceiling, _CMP_LT_OQ)));
    };
    uint32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const __m256 r = whole(_mm256_mul_ps(widen(lightRed + i), sr));
        const __m256 g = whole(_mm256_mul_ps(widen(lightGreen + i), sg));
        const __m256 b = whole(_mm256_mul_ps(widen(lightBlue + i), sb));
        // lit is all ones where the brightest channel is above t. The and_ps zeroes r, g and b in
        // the other lanes, so those lanes add 0.0.
        const __m256 lit = _mm256_cmp_ps(_mm256_max_ps(_mm256_max_ps(r, g), b), t, _CMP_GT_OQ);
        add(red + i, _mm256_and_ps(r, lit));
        add(green + i, _mm256_and_ps(g, lit));
        add(blue + i, _mm256_and_ps(b, lit));
    }
    for (; i < n; ++i)
        AddPixel(red + i, green + i, blue + i, Whole(FloatOfHalf(lightRed[i]) * scale[0]),
                 Whole(FloatOfHalf(lightGreen[i]) * scale[1]), Whole(FloatOfHalf(lightBlue[i]) * scale[2]), threshold);
}

}  // namespace effect_loops

namespace {

using namespace effect_loops;

// Adds a run of stored light (grey runs pass the same plane three times).
void AddRun(bool vector, float *red, float *green, float *blue, const uint16_t *lightRed, const uint16_t *lightGreen,
            const uint16_t *lightBlue, uint32_t n, const float scale[3], float threshold) {
    // The choice comes only from the run's flag. Nothing here checks the processor, so the flag
    // must be set only where AVX2 and F16C are present.
    if (vector)
        AddRunAvx2(red, green, blue, lightRed, lightGreen, lightBlue, n, scale, threshold);
    else
        AddRunGeneric(red, green, blue, lightRed, lightGreen, lightBlue, n, scale, threshold);
}

float LightOf(uint32_t colour, uint32_t weight) {
    // Both fractions are scaled by kInverseFractionOne and multiplied in double, then narrowed to
    // float once.
    return float(double(colour) * kInverseFractionOne * (double(weight) * kInverseFractionOne));
}

}  // namespace

bool EffectAccumulator::Reset(const ImageRect &area, const EffectLoops &loops, const Image *tile) {
    area_ = area;
    vectorSums_ = loops.vectorSums;
    // Code planes are used only for tiles with one byte per channel that carry a decode8 table.
    codes_ = tile && tile->bytesPerChannel == 1 && tile->gammaTables.decode8;
    if (codes_) {
        decode8_ = tile->gammaTables.decode8;
        // encode8_ may stay null. StoredCode then encodes by formula with inverseGamma_.
        encode8_ = tile->encoders ? &tile->encoders->encode8 : nullptr;
        inverseGamma_ = tile->inverseGammaF;
    }
    width_ = IsEmptyRect(area) ? 0 : size_t(area.right - area.left);
    rows_ = IsEmptyRect(area) ? 0 : size_t(area.bottom - area.top);
    // An empty area gives zero width and rows, and the request is then one byte, so the buffer is
    // never sized zero.
    const uint64_t bytes = std::max<uint64_t>(1, uint64_t(width_) * rows_ * 3 * sizeof(float));
    // The buffer is reallocated only when its size changes, so strips of one size reuse it. The
    // fill below clears it every time.
    if (buffer_.size != bytes) {
        const int16_t result = ReallocateBuffer(bytes, &buffer_);
        // On failure the result goes to the run status and false returns before any plane or
        // touched bound is reset.
        if (result != 0) {
            SetResultIfNoError(result);
            return false;
        }
    }
    std::fill_n(static_cast<float *>(buffer_.data), width_ * rows_ * 3, 0.0f);
    // The bounds start inverted, so the first Touch's min and max set them. A row never touched
    // keeps left >= right, which EncodeInto skips.
    touchedLeft_.assign(rows_, INT32_MAX);
    touchedRight_.assign(rows_, INT32_MIN);
    anyTouched_ = false;
    return true;
}

float EffectAccumulator::StoredCode(float code, float amount) const {
    // code must be a whole 8-bit code to index decode8_. The decoded level and the amount are
    // added in 64 bits, so neither can wrap.
    const uint64_t sum = uint64_t(decode8_[uint32_t(code)]) + uint64_t(amount);
    if (sum >= 0xFFFFFFFEu) return code;  // the additive mode drops a sum that reaches its ceiling
    // A sum above full scale (0xFFFFFE) stores the top code 255.
    if (sum > 0xFFFFFE) return 255.0f;
    const uint32_t linear = uint32_t(sum);
    return float(encode8_ ? encode8_->Encode(linear) : ChannelEncoder::EncodeByFormula(255, inverseGamma_, linear));
}

// This works like AddPixel, but each channel is re-encoded after each addition, as an 8-bit tile
// would store it step by step.
void EffectAccumulator::AddPixelStepwise(float *red, float *green, float *blue, float r, float g, float b,
                                         float threshold) const {
    if (std::max({r, g, b}) <= threshold) return;
    *red = StoredCode(*red, r);
    *green = StoredCode(*green, g);
    *blue = StoredCode(*blue, b);
}

void EffectAccumulator::Touch(int32_t y, int32_t left, int32_t right) {
    // y must lie in the area's rows. The row's interval [left, right) only widens.
    int32_t &l = touchedLeft_[size_t(y - area_.top)];
    int32_t &r = touchedRight_[size_t(y - area_.top)];
    l = std::min(l, left);
    r = std::max(r, right);
    anyTouched_ = true;
}

void EffectAccumulator::AddSpan(int32_t y, int32_t spanLeft, const ShapeSpan &span, const uint16_t *values, bool grey,
                                int32_t left, int32_t right, const float scale[3], float threshold) {
    // from and to intersect the span's columns with [left, right). For spanLeft 10, length 6, left
    // 12 and right 20, this gives from 12, to 16, skip 2 and n 4.
    const int32_t from = std::max(left, spanLeft), to = std::min(right, spanLeft + int32_t(span.length));
    if (from >= to) return;
    const uint32_t skip = uint32_t(from - spanLeft), n = uint32_t(to - from);
    const size_t column = size_t(from - area_.left);
    float *red = Plane(0, y) + column, *green = Plane(1, y) + column, *blue = Plane(2, y) + column;
    const uint16_t *light = values + span.offset + skip;
    const float stored[3] = {scale[0] * kShapeLightUnit, scale[1] * kShapeLightUnit, scale[2] * kShapeLightUnit};
    // Code planes always take the scalar stepwise path, because each addition needs a table lookup
    // and an encode.
    if (codes_) {
        // A colour span stores its red, green and blue halves one after another, each span.length
        // long. A grey span reuses its one plane for all three.
        const uint16_t *lightGreen = grey ? light : light + span.length, *lightBlue = grey ? light : light + 2 * span.length;
        for (uint32_t i = 0; i < n; ++i)
            AddPixelStepwise(red + i, green + i, blue + i, Whole(FloatOfHalf(light[i]) * stored[0]),
                             Whole(FloatOfHalf(lightGreen[i]) * stored[1]), Whole(FloatOfHalf(lightBlue[i]) * stored[2]),
                             threshold);
    } else if (grey)
        AddRun(vectorSums_, red, green, blue, light, light, light, n, stored, threshold);
    else
        AddRun(vectorSums_, red, green, blue, light, light + span.length, light + 2 * span.length, n, stored, threshold);
    // Only the clipped columns are marked, and only after the light is added.
    Touch(y, from, to);
}

void EffectAccumulator::AddPixels(const ShapePixel *pixels, uint32_t first, uint32_t end, int32_t originX,
                                  int32_t originY, const ImageRect &clip, const float scale[3], float threshold) {
    for (uint32_t n = first; n < end; ++n) {
        const ShapePixel &p = pixels[n];
        const int32_t x = originX + p.dx, y = originY + p.dy;
        // The clip must lie within area_, because Plane and column index the planes from area_'s
        // corner without a check.
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
        const size_t column = size_t(x - area_.left);
        const float r = Whole(LightOf(p.c0, p.weight) * scale[0]), g = Whole(LightOf(p.c1, p.weight) * scale[1]),
                    b = Whole(LightOf(p.c2, p.weight) * scale[2]);
        // The threshold test and ceiling are the same as in the span loops. Only code planes store
        // each addition as the tile would.
        if (codes_)
            AddPixelStepwise(Plane(0, y) + column, Plane(1, y) + column, Plane(2, y) + column, r, g, b, threshold);
        else
            AddPixel(Plane(0, y) + column, Plane(1, y) + column, Plane(2, y) + column, r, g, b, threshold);
        // Each pixel marks just its own column, [x, x + 1).
        Touch(y, x, x + 1);
    }
}

void EffectAccumulator::EncodeInto(Image *tile) const {
    const bool grey = tile->mode == IMAGEMODE_GRAY16 || tile->mode == IMAGEMODE_GRAY8 ||
                      tile->mode == IMAGEMODE_GRAY32F;
    // 16-bit modes with encoders are encoded directly through encode16. Other tiles that do not
    // use code planes go through the tile's OutputImage.
    const bool direct16 = tile->encoders && (tile->mode == IMAGEMODE_RGB16 || tile->mode == IMAGEMODE_GRAY16);
    // 16777214 is 0xFFFFFE, full scale. A larger sum is written as 65535 without encoding.
    constexpr float kLargestUnclipped = 16777214.0f;
    // Only rows in both area_ and the tile are written, and within a row only its touched columns.
    const ImageRect area = IntersectRects(area_, tile->imageRect);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const int32_t left = std::max(area.left, TouchedLeft(y)), right = std::min(area.right, TouchedRight(y));
        if (left >= right) continue;
        const float *planes[3] = {Plane(0, y), Plane(1, y), Plane(2, y)};
        for (int32_t x = left; x < right; ++x) {
            const size_t column = size_t(x - area_.left);
            if (codes_) {
                uint8_t *sample = PixelAddress(tile, x, y);
                // Code planes already hold the stored codes, so a cast writes them. Grey copies
                // red into three bytes, and BGRA reverses the channel order.
                const uint8_t red = uint8_t(planes[0][column]);
                if (grey) {
                    sample[0] = sample[1] = sample[2] = red;
                } else if (tile->pixelFormat == PIXELFORMAT_BGRA) {
                    sample[2] = red, sample[1] = uint8_t(planes[1][column]), sample[0] = uint8_t(planes[2][column]);
                } else {
                    sample[0] = red, sample[1] = uint8_t(planes[1][column]), sample[2] = uint8_t(planes[2][column]);
                }
                continue;
            }
            if (direct16) {
                auto *sample = reinterpret_cast<uint16_t *>(PixelAddress(tile, x, y));
                const ChannelEncoder &encoder = tile->encoders->encode16;
                for (int c = 0; c < 3; ++c) {
                    // Grey tiles read plane 0 for every channel.
                    const float sum = planes[grey ? 0 : c][column];
                    sample[c] = uint16_t(sum > kLargestUnclipped ? 65535 : encoder.Encode(uint32_t(sum)));
                }
            } else {
                const float r = planes[0][column];
                // A grey pixel whose red sum is zero, or a colour pixel whose three sums are all
                // zero, is skipped.
                if (grey && r == 0.0f) continue;
                ImageSample sample{uint32_t(r), uint32_t(planes[1][column]), uint32_t(planes[2][column]), kUnchanged,
                                   kUnchanged};
                if (grey) sample.green = sample.blue = sample.red;
                if ((sample.red | sample.green | sample.blue) == 0) continue;
                tile->OutputImage(tile, &sample, x, y);
            }
        }
    }
}
