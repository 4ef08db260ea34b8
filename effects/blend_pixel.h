// Combining one source pixel with one destination pixel: effects are added into an effect
// tile ('KXad') and the finished tile is screened onto the image ('scrn'). Only the
// destination's red, green and blue change.
#pragma once

#include <algorithm>
#include <cstdint>

#include "effects/fraction_math.h"
#include "image/image.h"

inline constexpr uint32_t BLENDMODE_ADD_EFFECT = 0x4B586164;  // 'KXad'
inline constexpr uint32_t BLENDMODE_SCREEN = 0x7363726E;      // 'scrn'

// Updates destination in place; an unknown mode is logged and changes nothing.
void BlendPixel(ImageSample *destination, const ImageSample *source, uint32_t mode);

// The screen blend of one pixel (the 'scrn' mode), inline for the compositing loops: the
// destination is screened with the source's colour normalised by its brightest channel, by an
// amount given by the source's brightness (full at 0xFFFFFF), so that excess brightness does not
// push the colour further.
inline void ScreenPixel(ImageSample *destination, const ImageSample *source) {
    const uint32_t brightest = std::max({source->red, source->green, source->blue});
    const uint64_t amount0 = ApplyFraction(brightest, source->alpha);
    const uint64_t amount = amount0 <= kFullIntensity ? amount0 * 256 : 0xFFFFFFFEu;
    const uint64_t keep = 0xFFFFFFFEu - amount;
    uint32_t *channels[3] = {&destination->red, &destination->green, &destination->blue};
    const uint32_t sources[3] = {source->red, source->green, source->blue};
    for (int k = 0; k < 3; ++k) {
        const uint64_t d = *channels[k];
        // The channel as a fraction of the brightest (full for the brightest itself, and for
        // a black source).
        uint64_t n = 0xFFFFFFFEu;
        if (sources[k] != brightest) {
            const double ratio = double(sources[k]) / double(brightest);
            if (ratio < 1.0) n = RoundNonNegative(ratio * kFractionOne);
        }
        // A destination above full intensity (float images) screens as full intensity.
        const uint64_t headroom = kFullIntensity - std::min<uint64_t>(d, kFullIntensity);
        const uint64_t screened = kFullIntensity - ApplyFraction(0xFFFFFFFEu - n, headroom);
        *channels[k] = uint32_t(ApplyFraction(d, keep) + ApplyFraction(screened, amount));
    }
}
