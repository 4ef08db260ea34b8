// Display conversion of single colours and of template colours.
#include "color/display_colors.h"

#include <algorithm>
#include <cstdlib>

#include "color/transform_cache.h"
#include "runtime/debug_report.h"

namespace {

// round(value x fraction / 0xFFFFFFFE)
uint32_t ApplyFraction(uint32_t value, uint32_t fraction) {
    // The 64-bit product cannot overflow, and adding half the scale before dividing rounds: value
    // 0x80000000 with fraction 0xFFFFFFFE gives 0x80000000 back.
    constexpr uint64_t kOne = 0xFFFFFFFE;
    return uint32_t((uint64_t(value) * fraction + kOne / 2) / kOne);
}

// Three packed 16-bit channels, laid out as TYPE_RGB_16 expects, so that one array can be
// transformed in place.
struct ReducedColor {
    uint16_t rgb[3];
};

}  // namespace

// Only the largest channel decides, so all three channels share one shift. For example, a largest
// channel of 2^25 picks shift 12, and 2^25 >> 12 = 0x2000 fits in 16 bits.
ColorReduction ChooseColorReduction(uint32_t red, uint32_t green, uint32_t blue) {
    const uint32_t largest = std::max({red, green, blue});
    if (largest < (1u << 24)) return {8, 1};
    if (largest >= (1u << 28)) return {16, 256};
    return {12, 16};
}

void ConvertColorForDisplay(ImageSample *color, cmsHTRANSFORM displayTransform,
                            const GammaTables *displayGammaTables) {
    // Alpha is read here before it is set to full, so premultiplying must come first.
    color->red = ApplyFraction(color->red, color->alpha);
    color->green = ApplyFraction(color->green, color->alpha);
    color->blue = ApplyFraction(color->blue, color->alpha);
    color->alpha = kFullFraction;
    // Without a transform, the premultiplied colour stays at the fraction scale.
    if (displayTransform == nullptr) return;

    const ColorReduction reduction = ChooseColorReduction(color->red, color->green, color->blue);
    uint16_t rgb[3] = {uint16_t(color->red >> reduction.shift), uint16_t(color->green >> reduction.shift),
                       uint16_t(color->blue >> reduction.shift)};
    cmsDoTransform(displayTransform, rgb, rgb, 1);
    // The 16-bit transform output indexes the linear table. The multiplier then scales the result,
    // so shift 8 leaves the linear value as it is.
    const int32_t *toLinear = displayGammaTables->decode16;
    color->red = uint32_t(toLinear[rgb[0]]) * reduction.multiplier;
    color->green = uint32_t(toLinear[rgb[1]]) * reduction.multiplier;
    color->blue = uint32_t(toLinear[rgb[2]]) * reduction.multiplier;
}

bool ConvertShapeColorsForDisplay(ShapeColorList *shape, cmsHPROFILE sourceProfile,
                                  cmsHPROFILE displayProfile) {
    for (uint64_t i = 0; i < shape->count; ++i) {
        ShapePixelColor &pixel = shape->pixels[i];
        pixel.red = ApplyFraction(pixel.red, pixel.weight);
        pixel.green = ApplyFraction(pixel.green, pixel.weight);
        pixel.blue = ApplyFraction(pixel.blue, pixel.weight);
        pixel.weight = kFullFraction;
    }
    // With no pixels there is no transform to fetch, and the (empty) list counts as converted.
    if (shape->count == 0) return true;

    cmsHTRANSFORM transform = GetColorTransform(sourceProfile, TYPE_RGB_16, displayProfile, TYPE_RGB_16);
    if (transform == nullptr) return false;

    // Each pixel keeps the shift it was reduced by, to be scaled back by the same amount.
    auto *reduced = static_cast<ReducedColor *>(std::malloc(shape->count * sizeof(ReducedColor)));
    auto *shifts = static_cast<uint8_t *>(std::malloc(shape->count));
    // Both buffers are freed on either failure, because the other one may have been allocated.
    if (reduced == nullptr || shifts == nullptr) {
        std::free(reduced);
        std::free(shifts);
        REPORT_DEBUG(kTitleUnexpected, "Could not allocate memory for the template colours.");
        return false;
    }
    for (uint64_t i = 0; i < shape->count; ++i) {
        const ShapePixelColor &pixel = shape->pixels[i];
        // Each pixel keeps its own shift, so dim and bright pixels in one template keep their own
        // precision.
        const uint32_t shift = ChooseColorReduction(pixel.red, pixel.green, pixel.blue).shift;
        shifts[i] = uint8_t(shift);
        reduced[i] = {{uint16_t(pixel.red >> shift), uint16_t(pixel.green >> shift),
                       uint16_t(pixel.blue >> shift)}};
    }
    cmsDoTransform(transform, reduced, reduced, cmsUInt32Number(shape->count));
    for (uint64_t i = 0; i < shape->count; ++i) {
        ShapePixelColor &pixel = shape->pixels[i];
        // The result is scaled back by that pixel's shift. For example, 0x2000 with shift 12
        // becomes 0x02000000.
        pixel.red = uint32_t(reduced[i].rgb[0]) << shifts[i];
        pixel.green = uint32_t(reduced[i].rgb[1]) << shifts[i];
        pixel.blue = uint32_t(reduced[i].rgb[2]) << shifts[i];
    }
    std::free(reduced);
    std::free(shifts);
    return true;
}
