#include "hostkit/sample_codec.h"

#include <cmath>
#include <cstring>

namespace hostkit {

void EncodeSampleForFilter(const uint8_t *documentSample, uint8_t *filterSample, int bytesPerSample) {
    if (bytesPerSample == 2) {
        uint16_t value;
        std::memcpy(&value, documentSample, 2);
        value = ToHost16(value);
        std::memcpy(filterSample, &value, 2);
    } else {
        std::memcpy(filterSample, documentSample, size_t(bytesPerSample));
    }
}

void DecodeSampleFromFilter(const uint8_t *filterSample, const uint8_t *originalSample,
                            uint8_t *documentSample, int bytesPerSample) {
    if (bytesPerSample != 2) {
        std::memcpy(documentSample, filterSample, size_t(bytesPerSample));
        return;
    }
    uint16_t returned, original;
    std::memcpy(&returned, filterSample, 2);
    std::memcpy(&original, originalSample, 2);
    const uint16_t value = returned == ToHost16(original) ? original : FromHost16(returned);
    std::memcpy(documentSample, &value, 2);
}

void BlendSelected(const uint8_t *filteredSample, uint8_t *documentSample, uint8_t weight,
                   int bytesPerSample) {
    if (weight == 0) return;
    if (weight == 255) {
        std::memcpy(documentSample, filteredSample, size_t(bytesPerSample));
        return;
    }
    const double w = weight / 255.0;
    if (bytesPerSample == 1) {
        const double v = documentSample[0] + (filteredSample[0] - documentSample[0]) * w;
        documentSample[0] = uint8_t(std::lround(v));
    } else if (bytesPerSample == 2) {
        uint16_t a, b;
        std::memcpy(&a, documentSample, 2);
        std::memcpy(&b, filteredSample, 2);
        const uint16_t v = uint16_t(std::lround(a + (double(b) - a) * w));
        std::memcpy(documentSample, &v, 2);
    } else {
        float a, b;
        std::memcpy(&a, documentSample, 4);
        std::memcpy(&b, filteredSample, 4);
        const float v = float(a + (double(b) - a) * w);
        std::memcpy(documentSample, &v, 4);
    }
}

}  // namespace hostkit
