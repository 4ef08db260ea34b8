/*
 * Scales and tints one star's effects. StarEffectFactor turns a detected star's brightness and the
 * gap between the quantity and pixel thresholds into a fraction; StarEffectAlphas multiplies the
 * star's intensity by it and by the soft and ring flare settings; AdjustStarColor shifts the
 * colour's hue and saturation. Fractions run to kOne and are clamped after each step.
 */
#include "effects/star_effects.h"

#include <algorithm>

#include "effects/fraction_math.h"

namespace {

constexpr int64_t kOne = 0xFFFFFFFE;

int64_t ClampFraction(int64_t value) { return std::clamp<int64_t>(value, 0, kOne); }

// numerator / denominator as a fraction: full when the denominator is 0 or the ratio reaches 1.
uint32_t RatioFraction(double numerator, double denominator) {
    if (denominator <= 0.0) return uint32_t(kOne);
    return RatioToFraction(numerator / denominator);
}

// s x a x b, all fractions, rounded once.
uint32_t Product(uint64_t s, uint64_t a, uint64_t b) {
    const double value = double(s) * (double(a) * kInverseFractionOne) * (double(b) * kInverseFractionOne);
    return uint32_t(ClampFraction(std::llround(value)));
}

}  // namespace

uint32_t StarEffectFactor(uint32_t brightness, uint32_t quantityThreshold, uint32_t pixelThreshold) {
    // Example: brightness 1000 with thresholds 300 and 100 gives excess 200, a share near 0.8 of
    // kOne, and that share divided by kOne minus 200.
    const uint32_t excess = quantityThreshold > pixelThreshold ? quantityThreshold - pixelThreshold : 0;
    const uint32_t share = brightness == 0
                               ? uint32_t(kOne)
                               : RatioFraction(double(brightness) - double(excess), double(brightness));
    // An excess at or above kOne leaves no positive divisor, so the factor is full.
    if (excess >= kOne) return uint32_t(kOne);
    return RatioFraction(double(share), double(kOne - excess));
}

EffectAlphas StarEffectAlphas(const LightSource &star, uint32_t quantityThreshold,
                              const ParameterSet &settings, uint32_t pixelThreshold) {
    const uint64_t s = star.intensityFactor;
    const uint64_t soft = uint64_t(ClampFraction(int64_t(settings.softFlareIntensity) * kFractionPercent));
    const double ringShare = settings.ringFlareIntensity * 0.01;
    // The ring setting is squared: 50 gives a quarter.
    const uint64_t ring = uint64_t(ClampFraction(int64_t(ringShare * ringShare * kFractionOne)));
    // User-placed sources skip the brightness factor.
    if (star.kind == LIGHTSOURCE_USER)
        return {uint32_t(s), uint32_t(ApplyFraction(soft, s)), uint32_t(ApplyFraction(ring, s))};
    const uint64_t factor = StarEffectFactor(star.brightness, quantityThreshold, pixelThreshold);
    // Soft and ring take three fractions rounded once rather than twice.
    return {uint32_t(ApplyFraction(s, factor)), Product(s, factor, soft), Product(s, factor, ring)};
}

StarColor AdjustStarColor(StarColor color, int32_t hue, int32_t saturation, bool grayscale) {
    if (grayscale) return color;
    // Hue: positive tints toward green, negative toward purple.
    const int64_t e = int64_t(hue) * int64_t(color.green / 3000);
    const int64_t r = ClampFraction(int64_t(color.red) - 2 * e);
    const int64_t g = ClampFraction(int64_t(color.green) + e);
    const int64_t b = ClampFraction(int64_t(color.blue) - 3 * e);
    if (saturation == 0) return {uint32_t(r), uint32_t(g), uint32_t(b)};
    // Saturation: each channel moves away from (or toward) the mean of the other two.
    const int64_t m = saturation < 1 ? saturation : 15 * int64_t(saturation);
    auto saturate = [m](int64_t x, int64_t o1, int64_t o2) {
        return uint32_t(ClampFraction(x + m * (x - (o1 + o2) / 2) / 150));
    };
    return {saturate(r, g, b), saturate(g, r, b), saturate(b, r, g)};
}

StarColor StarEffectColor(const LightSource &star, const RenderingParameterSet &parameters, bool grayscale) {
    return AdjustStarColor({star.red, star.green, star.blue}, parameters.settings.colorHue,
                           parameters.settings.colorSaturation, grayscale);
}
