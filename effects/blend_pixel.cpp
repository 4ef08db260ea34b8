#include "effects/blend_pixel.h"

#include <algorithm>

#include "effects/fraction_math.h"
#include "runtime/debug_report.h"

namespace {

// Adds the source weighted by its alpha; a channel whose sum would reach the ceiling keeps its
// previous value rather than saturating.
void AddEffect(ImageSample *destination, const ImageSample *source) {
    const uint32_t alpha = source->alpha;
    uint32_t *channels[3] = {&destination->red, &destination->green, &destination->blue};
    const uint32_t sources[3] = {source->red, source->green, source->blue};
    for (int k = 0; k < 3; ++k) {
        const uint64_t sum = uint64_t(*channels[k]) + ApplyFraction(sources[k], alpha);
        if (sum < 0xFFFFFFFEu) *channels[k] = uint32_t(sum);
    }
}

// The source's colour normalised by its brightest channel, as a fraction.
uint32_t NormalisedChannel(uint32_t value, uint32_t brightest) {
    if (brightest == 0) return 0xFFFFFFFEu;
    const double ratio = double(value) / double(brightest);
    if (ratio >= 1.0) return 0xFFFFFFFEu;
    return uint32_t(RoundNonNegative(ratio * kFractionOne));
}

// Screens the destination with the normalised source colour, by an amount given by the
// source's brightness (full at 0xFFFFFF): excess brightness does not push the colour further.
void Screen(ImageSample *destination, const ImageSample *source) {
    const uint32_t brightest = std::max({source->red, source->green, source->blue});
    const uint64_t amount0 = ApplyFraction(brightest, source->alpha);
    const uint64_t amount = amount0 <= kFullIntensity ? amount0 * 256 : 0xFFFFFFFEu;
    const uint64_t keep = 0xFFFFFFFEu - amount;

    uint32_t *channels[3] = {&destination->red, &destination->green, &destination->blue};
    const uint32_t sources[3] = {source->red, source->green, source->blue};
    for (int k = 0; k < 3; ++k) {
        const uint64_t d = *channels[k];
        const uint64_t n = NormalisedChannel(sources[k], brightest);
        // A destination above full intensity (float images) screens as full intensity.
        const uint64_t headroom = kFullIntensity - std::min<uint64_t>(d, kFullIntensity);
        const uint64_t screened = kFullIntensity - ApplyFraction(0xFFFFFFFEu - n, headroom);
        *channels[k] = uint32_t(ApplyFraction(d, keep) + ApplyFraction(screened, amount));
    }
}

}  // namespace

void BlendPixel(ImageSample *destination, const ImageSample *source, uint32_t mode) {
    switch (mode) {
    case BLENDMODE_ADD_EFFECT:
        AddEffect(destination, source);
        return;
    case BLENDMODE_SCREEN:
        Screen(destination, source);
        return;
    default:
        REPORT_DEBUG(kTitleUnexpected, "Blending mode not implemented.");
        return;
    }
}
