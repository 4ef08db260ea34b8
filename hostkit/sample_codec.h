// Samples between the document's natural range and the filter interface's: 16-bit samples
// travel as 0..32768. Decoding keeps the document's full-precision value where the filter
// returned exactly what it was given, so an untouched sample survives a round trip unchanged.
#pragma once

#include <cstdint>

namespace hostkit {

inline uint16_t ToHost16(uint16_t value) { return uint16_t((uint32_t(value) * 32768 + 32767) / 65535); }
inline uint16_t FromHost16(uint16_t value) {
    if (value >= 32768) return 65535;
    return uint16_t((uint32_t(value) * 65535 + 16384) / 32768);
}

void EncodeSampleForFilter(const uint8_t *documentSample, uint8_t *filterSample, int bytesPerSample);
void DecodeSampleFromFilter(const uint8_t *filterSample, const uint8_t *originalSample,
                            uint8_t *documentSample, int bytesPerSample);
// Replaces the document sample by the filtered one in proportion to the selection weight.
void BlendSelected(const uint8_t *filteredSample, uint8_t *documentSample, uint8_t weight,
                   int bytesPerSample);

}  // namespace hostkit
