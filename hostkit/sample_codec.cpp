#include "hostkit/sample_codec.h"

#include <cmath>
#include <cstring>

namespace hostkit {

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
