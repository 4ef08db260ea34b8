// Samples between the document's natural range and the filter interface's: 16-bit samples
// travel as 0..32768. Decoding keeps the document's full-precision value where the filter
// returned exactly what it was given, so an untouched sample survives a round trip unchanged.
#pragma once

#include <cstdint>
#include <cstring>

namespace hostkit {

// Nearest host value: round(v x 32768 / 65535), which equals (v + 1) / 2 for every v.
inline uint16_t ToHost16(uint16_t value) { return uint16_t((uint32_t(value) + 1) >> 1); }
// Nearest document value: round(h x 65535 / 32768) = 2h, less one above the half-way point.
inline uint16_t FromHost16(uint16_t value) {
    if (value >= 32768) return 65535;
    return uint16_t(2 * uint32_t(value) - (value > 16384 ? 1 : 0));
}

template <typename Sample>
inline Sample EncodeForFilter(Sample value) {
    if constexpr (sizeof(Sample) == 2) return ToHost16(value);
    return value;
}

template <typename Sample>
inline Sample DecodeFromFilter(Sample returned, Sample original) {
    if constexpr (sizeof(Sample) == 2) return returned == ToHost16(original) ? original : FromHost16(returned);
    return returned;
}

// One row of planes lo..hi of a document row (planes interleaved) into the filter's layout.
template <typename Sample>
void EncodeRow(const uint8_t *documentRow, int documentPlanes, int lo, int hi, int32_t width,
               uint8_t *filterRow) {
    const int planes = hi - lo + 1;
    for (int32_t x = 0; x < width; ++x)
        for (int p = 0; p < planes; ++p) {
            Sample value;
            std::memcpy(&value, documentRow + (size_t(x) * documentPlanes + lo + p) * sizeof(Sample),
                        sizeof value);
            value = EncodeForFilter(value);
            std::memcpy(filterRow + (size_t(x) * planes + p) * sizeof(Sample), &value, sizeof value);
        }
}

// The filter's row back into the working copy, keeping original values where unchanged.
template <typename Sample>
void DecodeRow(const uint8_t *filterRow, const uint8_t *originalRow, uint8_t *workingRow,
               int documentPlanes, int lo, int hi, int32_t width) {
    const int planes = hi - lo + 1;
    for (int32_t x = 0; x < width; ++x)
        for (int p = 0; p < planes; ++p) {
            const size_t at = (size_t(x) * documentPlanes + lo + p) * sizeof(Sample);
            Sample returned, original;
            std::memcpy(&returned, filterRow + (size_t(x) * planes + p) * sizeof(Sample), sizeof returned);
            std::memcpy(&original, originalRow + at, sizeof original);
            const Sample value = DecodeFromFilter(returned, original);
            std::memcpy(workingRow + at, &value, sizeof value);
        }
}

// Replaces the document sample by the filtered one in proportion to the selection weight.
void BlendSelected(const uint8_t *filteredSample, uint8_t *documentSample, uint8_t weight,
                   int bytesPerSample);

}  // namespace hostkit
