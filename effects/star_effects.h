// How strong each effect is at a star and in which colour: the rules the final render paints
// by and the preview draws by.
#pragma once

#include <cstdint>

#include "detect/light_source_table.h"
#include "effects/rendering_parameters.h"

// How much of a kind-1 star's intensity factor is used: small just above the quantity
// threshold, nearly all well above it. `pixelThreshold` is the run's (EffectRun::PixelThreshold).
uint32_t StarEffectFactor(uint32_t brightness, uint32_t quantityThreshold, uint32_t pixelThreshold);

struct EffectAlphas {
    uint32_t spikes;
    uint32_t softFlare;
    uint32_t ringFlare;
};
// The strength of each effect at a qualifying star (fractions).
EffectAlphas StarEffectAlphas(const LightSource &star, uint32_t quantityThreshold,
                              const ParameterSet &settings, uint32_t pixelThreshold);

struct StarColor {
    uint32_t red, green, blue;  // fractions
};
// The star's colour after hue and saturation; unchanged in grayscale images.
StarColor StarEffectColor(const LightSource &star, const RenderingParameterSet &parameters, bool grayscale);
StarColor AdjustStarColor(StarColor color, int32_t hue, int32_t saturation, bool grayscale);
