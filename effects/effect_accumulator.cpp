// The loops here run for every painted shape pixel: they are written so that the compiler turns
// them into vector code, and are built a second time for processors with AVX2 (chosen when the
// module is loaded).
#pragma GCC optimize("O3")

#include "effects/effect_accumulator.h"

#include <algorithm>
#include <cmath>

#include "effects/fraction_math.h"
#include "image/channel_encoders.h"
#include "image/gamma_tables.h"
#include "runtime/run_status.h"

namespace {

// The additive mode's ceiling as a float (2^32: 4294967294 is not a float); a sum of whole
// levels below it is below 4294967294 as well.
constexpr float kCeiling = 4294967296.0f;

// Nearest whole number of a non-negative float (exact below 2^22, and off by less than a part
// in 2^23 above, where it does not matter): the additive mode's rounding of each contribution.
inline float Whole(float x) { return (x + 12582912.0f) - 12582912.0f; }

inline float Added(float sum, float amount) {
    const float next = sum + amount;
    return next < kCeiling ? next : sum;
}

#define VEXOLITE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

VEXOLITE_VECTOR_CLONES
void AddColouredRun(float *__restrict red, float *__restrict green, float *__restrict blue,
                    const float *__restrict lightRed, const float *__restrict lightGreen,
                    const float *__restrict lightBlue, uint32_t n, float scaleRed, float scaleGreen,
                    float scaleBlue, float threshold) {
    for (uint32_t i = 0; i < n; ++i) {
        const float r = Whole(lightRed[i] * scaleRed);
        const float g = Whole(lightGreen[i] * scaleGreen);
        const float b = Whole(lightBlue[i] * scaleBlue);
        const float brightest = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const bool add = brightest > threshold;
        red[i] = Added(red[i], add ? r : 0.0f);
        green[i] = Added(green[i], add ? g : 0.0f);
        blue[i] = Added(blue[i], add ? b : 0.0f);
    }
}

VEXOLITE_VECTOR_CLONES
void AddGreyRun(float *__restrict red, float *__restrict green, float *__restrict blue,
                const float *__restrict light, uint32_t n, float scaleRed, float scaleGreen, float scaleBlue,
                float threshold) {
    for (uint32_t i = 0; i < n; ++i) {
        const float r = Whole(light[i] * scaleRed);
        const float g = Whole(light[i] * scaleGreen);
        const float b = Whole(light[i] * scaleBlue);
        const float brightest = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const bool add = brightest > threshold;
        red[i] = Added(red[i], add ? r : 0.0f);
        green[i] = Added(green[i], add ? g : 0.0f);
        blue[i] = Added(blue[i], add ? b : 0.0f);
    }
}

float LightOf(uint32_t colour, uint32_t weight) {
    return float(double(colour) * kInverseFractionOne * (double(weight) * kInverseFractionOne));
}

}  // namespace

bool EffectAccumulator::Reset(const ImageRect &area) {
    area_ = area;
    width_ = IsEmptyRect(area) ? 0 : size_t(area.right - area.left);
    rows_ = IsEmptyRect(area) ? 0 : size_t(area.bottom - area.top);
    const uint64_t bytes = std::max<uint64_t>(1, uint64_t(width_) * rows_ * 3 * sizeof(float));
    if (buffer_.size != bytes) {
        const int16_t result = ReallocateBuffer(bytes, &buffer_);
        if (result != 0) {
            SetResultIfNoError(result);
            return false;
        }
    }
    std::fill_n(static_cast<float *>(buffer_.data), width_ * rows_ * 3, 0.0f);
    touchedLeft_.assign(rows_, INT32_MAX);
    touchedRight_.assign(rows_, INT32_MIN);
    anyTouched_ = false;
    return true;
}

void EffectAccumulator::Touch(int32_t y, int32_t left, int32_t right) {
    int32_t &l = touchedLeft_[size_t(y - area_.top)];
    int32_t &r = touchedRight_[size_t(y - area_.top)];
    l = std::min(l, left);
    r = std::max(r, right);
    anyTouched_ = true;
}

void EffectAccumulator::AddSpan(int32_t y, int32_t spanLeft, const ShapeSpan &span, const float *values, bool grey,
                                int32_t left, int32_t right, const float scale[3], float threshold) {
    const int32_t from = std::max(left, spanLeft), to = std::min(right, spanLeft + int32_t(span.length));
    if (from >= to) return;
    const uint32_t skip = uint32_t(from - spanLeft), n = uint32_t(to - from);
    const size_t column = size_t(from - area_.left);
    float *red = Plane(0, y) + column, *green = Plane(1, y) + column, *blue = Plane(2, y) + column;
    const float *light = values + span.offset + skip;
    if (grey)
        AddGreyRun(red, green, blue, light, n, scale[0], scale[1], scale[2], threshold);
    else
        AddColouredRun(red, green, blue, light, light + span.length, light + 2 * span.length, n, scale[0], scale[1],
                       scale[2], threshold);
    Touch(y, from, to);
}

void EffectAccumulator::AddPixels(const ShapePixel *pixels, uint32_t first, uint32_t end, int32_t originX,
                                  int32_t originY, const ImageRect &clip, const float scale[3], float threshold) {
    for (uint32_t n = first; n < end; ++n) {
        const ShapePixel &p = pixels[n];
        const int32_t x = originX + p.dx, y = originY + p.dy;
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
        const float lightRed = LightOf(p.c0, p.weight), lightGreen = LightOf(p.c1, p.weight),
                    lightBlue = LightOf(p.c2, p.weight);
        const size_t column = size_t(x - area_.left);
        AddColouredRun(Plane(0, y) + column, Plane(1, y) + column, Plane(2, y) + column, &lightRed, &lightGreen,
                       &lightBlue, 1, scale[0], scale[1], scale[2], threshold);
        Touch(y, x, x + 1);
    }
}

void EffectAccumulator::EncodeInto(Image *tile) const {
    const bool grey = tile->mode == IMAGEMODE_GRAY16 || tile->mode == IMAGEMODE_GRAY8 ||
                      tile->mode == IMAGEMODE_GRAY32F;
    const bool direct16 = tile->encoders && (tile->mode == IMAGEMODE_RGB16 || tile->mode == IMAGEMODE_GRAY16);
    constexpr float kLargestUnclipped = 16777214.0f;
    const ImageRect area = IntersectRects(area_, tile->imageRect);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const int32_t left = std::max(area.left, TouchedLeft(y)), right = std::min(area.right, TouchedRight(y));
        if (left >= right) continue;
        const float *planes[3] = {Plane(0, y), Plane(1, y), Plane(2, y)};
        for (int32_t x = left; x < right; ++x) {
            const size_t column = size_t(x - area_.left);
            if (direct16) {
                auto *sample = reinterpret_cast<uint16_t *>(PixelAddress(tile, x, y));
                const ChannelEncoder &encoder = tile->encoders->encode16;
                for (int c = 0; c < 3; ++c) {
                    const float sum = planes[grey ? 0 : c][column];
                    sample[c] = uint16_t(sum > kLargestUnclipped ? 65535 : encoder.Encode(uint32_t(sum)));
                }
            } else {
                const float r = planes[0][column];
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
