// The light of one strip's effects before it is stored: three planes of linear floats on the
// 0xFFFFFF scale, to which every shape pixel's contribution (rounded to a whole level, as the
// additive effect mode rounds it) is added, and which are encoded into the effect tile once per
// pixel at the end. A float holds every whole level up to 2^24 exactly, so the sums below full
// scale are those of the additive mode without a tile's rounding after each addition; a sum
// that would reach the mode's ceiling (0xFFFFFFFE) is dropped, as the mode drops it.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/shape.h"
#include "effects/processor_features.h"
#include "effects/shape_spans.h"
#include "image/channel_encoders.h"
#include "image/image.h"
#include "image/tracked_buffer.h"

// The loops that add a run of stored light (halves times the star's colour, rounded to whole
// levels, dropped at the threshold) to the planes: a generic one and one for processors with
// AVX2 and F16C, chosen by the run's EffectLoops. Both give the same sums; tests compare them.
namespace effect_loops {
void AddRunGeneric(float *red, float *green, float *blue, const uint16_t *lightRed, const uint16_t *lightGreen,
                   const uint16_t *lightBlue, uint32_t n, const float scale[3], float threshold);
__attribute__((target("avx2,f16c"))) void AddRunAvx2(float *red, float *green, float *blue, const uint16_t *lightRed,
                                                     const uint16_t *lightGreen, const uint16_t *lightBlue, uint32_t n,
                                                     const float scale[3], float threshold);
}  // namespace effect_loops

class EffectAccumulator {
public:
    EffectAccumulator() = default;
    EffectAccumulator(const EffectAccumulator &) = delete;
    EffectAccumulator &operator=(const EffectAccumulator &) = delete;
    ~EffectAccumulator() { DeallocateBuffer(&buffer_); }

    // Black planes over `area` for painting into `tile`; false when the memory could not be had
    // (*gResult is then set); spans are added with the given loops. For 8-bit tiles the planes keep the tile's codes and every
    // contribution is stored as the tile would store it: there a sum kept exactly would differ
    // from a tile's sum by several codes, as most faint contributions to a lit pixel round
    // away in 8 bits.
    bool Reset(const ImageRect &area, const EffectLoops &loops, const Image *tile = nullptr);
    const ImageRect &Area() const { return area_; }

    // The columns of row y that some contribution reached, [left, right); empty when none.
    int32_t TouchedLeft(int32_t y) const { return touchedLeft_[size_t(y - area_.top)]; }
    int32_t TouchedRight(int32_t y) const { return touchedRight_[size_t(y - area_.top)]; }
    bool AnyTouched() const { return anyTouched_; }

    // Adds the light of one star for the pixels of a span that lie in columns [left, right) of
    // row y; `scale` is the star's colour times its alpha on the 0xFFFFFF scale.
    void AddSpan(int32_t y, int32_t spanLeft, const ShapeSpan &span, const uint16_t *values, bool grey,
                 int32_t left, int32_t right, const float scale[3], float threshold);
    // Adds shape pixels from a list (variants without a span form), clipped to `clip`.
    void AddPixels(const ShapePixel *pixels, uint32_t first, uint32_t end, int32_t originX, int32_t originY,
                   const ImageRect &clip, const float scale[3], float threshold);

    // Writes every touched pixel into the tile (whose area pixels are black): the sums as the
    // tile's pixel writers store linear light. Grey tiles take the red plane.
    void EncodeInto(Image *tile) const;

private:
    float *Plane(int plane, int32_t y) {
        return static_cast<float *>(buffer_.data) + (size_t(plane) * rows_ + size_t(y - area_.top)) * width_;
    }
    const float *Plane(int plane, int32_t y) const {
        return static_cast<const float *>(buffer_.data) + (size_t(plane) * rows_ + size_t(y - area_.top)) * width_;
    }
    void Touch(int32_t y, int32_t left, int32_t right);
    // The 8-bit tile's storage of one sum: its code after adding `amount` to code `code`.
    float StoredCode(float code, float amount) const;
    void AddPixelStepwise(float *red, float *green, float *blue, float r, float g, float b, float threshold) const;

    TrackedBuffer buffer_;
    ImageRect area_{0, 0, 0, 0};
    size_t width_ = 0, rows_ = 0;
    std::vector<int32_t> touchedLeft_, touchedRight_;
    bool anyTouched_ = false;
    bool vectorSums_ = false;
    // 8-bit tiles: the planes hold codes (see Reset).
    bool codes_ = false;
    const int32_t *decode8_ = nullptr;
    const ChannelEncoder *encode8_ = nullptr;
    float inverseGamma_ = 1.0f;
};
