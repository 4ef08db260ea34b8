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

}  // namespace

void BlendPixel(ImageSample *destination, const ImageSample *source, uint32_t mode) {
    switch (mode) {
    case BLENDMODE_ADD_EFFECT:
        AddEffect(destination, source);
        return;
    case BLENDMODE_SCREEN:
        ScreenPixel(destination, source);
        return;
    default:
        REPORT_DEBUG(kTitleUnexpected, "Blending mode not implemented.");
        return;
    }
}
