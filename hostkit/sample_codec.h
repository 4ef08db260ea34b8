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
// Written without branches: samples of a photograph fall on either side at random.
inline uint16_t FromHost16(uint16_t value) {
    const uint32_t doubled = 2 * uint32_t(value) - (value > 16384 ? 1u : 0u);
    return value >= 32768 ? uint16_t(65535) : uint16_t(doubled);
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
// Rows hold whole samples, so typed access is aligned. Single-plane requests, the usual case,
// run with the document's plane count known at compile time.
template <typename Sample, int DocumentPlanes>
void EncodeSinglePlane(const Sample *document, int plane, int32_t width, Sample *filter) {
    for (int32_t x = 0; x < width; ++x) filter[x] = EncodeForFilter(document[x * DocumentPlanes + plane]);
}

template <typename Sample>
void EncodeRow(const uint8_t *documentRow, int documentPlanes, int lo, int hi, int32_t width,
               uint8_t *filterRow) {
    const Sample *document = reinterpret_cast<const Sample *>(documentRow);
    Sample *filter = reinterpret_cast<Sample *>(filterRow);
    if (lo == hi) {
        switch (documentPlanes) {
            case 1: return EncodeSinglePlane<Sample, 1>(document, lo, width, filter);
            case 2: return EncodeSinglePlane<Sample, 2>(document, lo, width, filter);
            case 3: return EncodeSinglePlane<Sample, 3>(document, lo, width, filter);
            case 4: return EncodeSinglePlane<Sample, 4>(document, lo, width, filter);
            default: break;
        }
    }
    const int planes = hi - lo + 1;
    for (int32_t x = 0; x < width; ++x)
        for (int p = 0; p < planes; ++p)
            filter[x * planes + p] = EncodeForFilter(document[x * documentPlanes + lo + p]);
}

// The filter's row back into the working copy, keeping original values where unchanged.
template <typename Sample, int DocumentPlanes>
void DecodeSinglePlane(const Sample *filter, const Sample *original, Sample *working, int plane,
                       int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const int at = x * DocumentPlanes + plane;
        working[at] = DecodeFromFilter(filter[x], original[at]);
    }
}

template <typename Sample>
void DecodeRow(const uint8_t *filterRow, const uint8_t *originalRow, uint8_t *workingRow,
               int documentPlanes, int lo, int hi, int32_t width) {
    const Sample *filter = reinterpret_cast<const Sample *>(filterRow);
    const Sample *original = reinterpret_cast<const Sample *>(originalRow);
    Sample *working = reinterpret_cast<Sample *>(workingRow);
    if (lo == hi) {
        switch (documentPlanes) {
            case 1: return DecodeSinglePlane<Sample, 1>(filter, original, working, lo, width);
            case 2: return DecodeSinglePlane<Sample, 2>(filter, original, working, lo, width);
            case 3: return DecodeSinglePlane<Sample, 3>(filter, original, working, lo, width);
            case 4: return DecodeSinglePlane<Sample, 4>(filter, original, working, lo, width);
            default: break;
        }
    }
    const int planes = hi - lo + 1;
    for (int32_t x = 0; x < width; ++x)
        for (int p = 0; p < planes; ++p) {
            const int at = x * documentPlanes + lo + p;
            working[at] = DecodeFromFilter(filter[x * planes + p], original[at]);
        }
}

// Whole document rows to and from one row per plane, all planes in one pass over the document.
// The plane rows are the filter's single-plane buffers for one rectangle.
// The plane loop is unrolled so that the row pointers stay in registers: the compiler cannot
// otherwise tell that the samples written do not change them.
template <typename Sample, int DocumentPlanes>
void EncodeAllPlanesOf(const Sample *__restrict document, int32_t width, uint8_t *const planeRows[]) {
    Sample *__restrict rows[DocumentPlanes];
    for (int p = 0; p < DocumentPlanes; ++p) rows[p] = reinterpret_cast<Sample *>(planeRows[p]);
    for (int32_t x = 0; x < width; ++x, document += DocumentPlanes) {
#pragma GCC unroll 4
        for (int p = 0; p < DocumentPlanes; ++p) rows[p][x] = EncodeForFilter(document[p]);
    }
}

// 16-bit rows of three or four planes (sample_rows16.cpp): the same values as the loops here.
void EncodeRowOfPlanes16(const uint16_t *document, int planes, int32_t width, uint16_t *const rows[]);
void DecodeRowOfPlanes16(const uint16_t *const rows[], const uint16_t *original, uint16_t *working,
                         int planes, int32_t width);

template <typename Sample>
void EncodeAllPlanes(const uint8_t *documentRow, int documentPlanes, int32_t width,
                     uint8_t *const planeRows[]) {
    const Sample *document = reinterpret_cast<const Sample *>(documentRow);
    if constexpr (sizeof(Sample) == 2) {
        if (documentPlanes == 3 || documentPlanes == 4) {
            uint16_t *rows[4];
            for (int p = 0; p < documentPlanes; ++p) rows[p] = reinterpret_cast<uint16_t *>(planeRows[p]);
            return EncodeRowOfPlanes16(document, documentPlanes, width, rows);
        }
    }
    switch (documentPlanes) {
        case 1: return EncodeAllPlanesOf<Sample, 1>(document, width, planeRows);
        case 2: return EncodeAllPlanesOf<Sample, 2>(document, width, planeRows);
        case 3: return EncodeAllPlanesOf<Sample, 3>(document, width, planeRows);
        case 4: return EncodeAllPlanesOf<Sample, 4>(document, width, planeRows);
        default:
            for (int p = 0; p < documentPlanes; ++p) EncodeRow<Sample>(documentRow, documentPlanes, p, p, width, planeRows[p]);
    }
}

template <typename Sample, int DocumentPlanes>
void DecodeAllPlanesOf(const uint8_t *const planeRows[], const Sample *__restrict original,
                       Sample *__restrict working, int32_t width) {
    const Sample *__restrict rows[DocumentPlanes];
    for (int p = 0; p < DocumentPlanes; ++p) rows[p] = reinterpret_cast<const Sample *>(planeRows[p]);
    for (int32_t x = 0; x < width; ++x, original += DocumentPlanes, working += DocumentPlanes) {
#pragma GCC unroll 4
        for (int p = 0; p < DocumentPlanes; ++p) working[p] = DecodeFromFilter(rows[p][x], original[p]);
    }
}

template <typename Sample>
void DecodeAllPlanes(const uint8_t *const planeRows[], const uint8_t *originalRow, uint8_t *workingRow,
                     int documentPlanes, int32_t width) {
    const Sample *original = reinterpret_cast<const Sample *>(originalRow);
    Sample *working = reinterpret_cast<Sample *>(workingRow);
    if constexpr (sizeof(Sample) == 2) {
        if (documentPlanes == 3 || documentPlanes == 4) {
            const uint16_t *rows[4];
            for (int p = 0; p < documentPlanes; ++p) rows[p] = reinterpret_cast<const uint16_t *>(planeRows[p]);
            return DecodeRowOfPlanes16(rows, original, working, documentPlanes, width);
        }
    }
    switch (documentPlanes) {
        case 1: return DecodeAllPlanesOf<Sample, 1>(planeRows, original, working, width);
        case 2: return DecodeAllPlanesOf<Sample, 2>(planeRows, original, working, width);
        case 3: return DecodeAllPlanesOf<Sample, 3>(planeRows, original, working, width);
        case 4: return DecodeAllPlanesOf<Sample, 4>(planeRows, original, working, width);
        default:
            for (int p = 0; p < documentPlanes; ++p)
                DecodeRow<Sample>(planeRows[p], originalRow, workingRow, documentPlanes, p, p, width);
    }
}

// Replaces the document's pixels of a span by the filtered ones in proportion to each pixel's
// selection weight (one weight a pixel, 255 = all filtered). Both rows hold whole samples.
void BlendSelectedSpan(const uint8_t *filtered, uint8_t *document, const uint8_t *weights, int32_t pixels,
                       int planes, int bytesPerSample);

}  // namespace hostkit
