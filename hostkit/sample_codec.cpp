/*
 * Blends a span of filtered pixels into the document by each pixel's selection weight.
 * BlendSelectedSpan picks the sample type from the byte width. BlendSpanOf then walks the pixels
 * and skips, copies or mixes each one.
 */
#include "hostkit/sample_codec.h"

#include <cmath>
#include <cstring>

namespace hostkit {

namespace {

// The document's sample moved towards the filtered one by w (0 < w < 1): integers rounded to
// nearest, floats in double precision.
inline uint8_t Blend(uint8_t filtered, uint8_t document, double w) {
    // Example: document 100, filtered 200 and weight 128 give w ≈ 0.502, so 100 + 100 × 0.502 =
    // 150.2, which is stored as 150.
    return uint8_t(std::lround(document + (filtered - document) * w));
}
inline uint16_t Blend(uint16_t filtered, uint16_t document, double w) {
    return uint16_t(std::lround(document + (double(filtered) - document) * w));
}
inline float Blend(float filtered, float document, double w) {
    return float(document + (double(filtered) - document) * w);
}

template <typename Sample>
void BlendSpanOf(const Sample *filtered, Sample *document, const uint8_t *weights, int32_t pixels, int planes) {
    for (int32_t x = 0; x < pixels; ++x, filtered += planes, document += planes) {
        const uint8_t weight = weights[x];
        // Weight 0 leaves the pixel untouched. Weight 255 copies every plane whole, so exact
        // samples survive without any rounding.
        if (weight == 0) continue;
        if (weight == 255) {
            std::memcpy(document, filtered, size_t(planes) * sizeof(Sample));
            continue;
        }
        // Every plane of the pixel shares this one fraction.
        const double w = weight / 255.0;
        for (int p = 0; p < planes; ++p) document[p] = Blend(filtered[p], document[p], w);
    }
}

}  // namespace

void BlendSelectedSpan(const uint8_t *filtered, uint8_t *document, const uint8_t *weights, int32_t pixels,
                       int planes, int bytesPerSample) {
    switch (bytesPerSample) {
        case 1: return BlendSpanOf(filtered, document, weights, pixels, planes);
        case 2:
            return BlendSpanOf(reinterpret_cast<const uint16_t *>(filtered), reinterpret_cast<uint16_t *>(document),
                               weights, pixels, planes);
        // Any width other than 1 or 2 is read as 32-bit float.
        default:
            return BlendSpanOf(reinterpret_cast<const float *>(filtered), reinterpret_cast<float *>(document),
                               weights, pixels, planes);
    }
}

}  // namespace hostkit
