// 16-bit document rows of three or four planes to and from the filter's plane rows: the
// common documents, whose every pixel crosses twice per run. Plain loops over unaliased rows
// that compute exactly what EncodeForFilter and DecodeFromFilter do.
#include "hostkit/sample_codec.h"

namespace hostkit {

namespace {

// Splits each pixel's three or four interleaved samples into the separate plane rows a, b, c and
// d, converting each with ToHost16. d is touched only when Planes is 4, so the three-plane call
// may pass null for it.
template <int Planes>
[[gnu::always_inline]] inline void EncodeOf(const uint16_t *__restrict document, int32_t width,
                                            uint16_t *__restrict a, uint16_t *__restrict b,
                                            uint16_t *__restrict c, uint16_t *__restrict d) {
    for (int32_t x = 0; x < width; ++x) {
        // The offset is widened to size_t so that x × Planes is computed without int32_t overflow.
        const uint16_t *pixel = document + size_t(x) * Planes;
        a[x] = ToHost16(pixel[0]);
        b[x] = ToHost16(pixel[1]);
        c[x] = ToHost16(pixel[2]);
        if constexpr (Planes == 4) d[x] = ToHost16(pixel[3]);
    }
}

// Writes each plane sample back into its interleaved place in the working row. DecodeFromFilter
// restores the original sample where the filter returned exactly ToHost16 of it, so untouched
// samples keep their full 16-bit precision.
template <int Planes>
[[gnu::always_inline]] inline void DecodeOf(const uint16_t *__restrict a, const uint16_t *__restrict b,
                                            const uint16_t *__restrict c, const uint16_t *__restrict d,
                                            const uint16_t *__restrict original,
                                            uint16_t *__restrict working, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const size_t at = size_t(x) * Planes;
        working[at] = DecodeFromFilter(a[x], original[at]);
        working[at + 1] = DecodeFromFilter(b[x], original[at + 1]);
        working[at + 2] = DecodeFromFilter(c[x], original[at + 2]);
        if constexpr (Planes == 4) working[at + 3] = DecodeFromFilter(d[x], original[at + 3]);
    }
}

}  // namespace

void EncodeRowOfPlanes16(const uint16_t *document, int planes, int32_t width, uint16_t *const rows[]) {
    // Any plane count other than 4 takes the three-plane path; EncodeAllPlanes calls this only
    // with 3 or 4.
    if (planes == 4)
        EncodeOf<4>(document, width, rows[0], rows[1], rows[2], rows[3]);
    else
        EncodeOf<3>(document, width, rows[0], rows[1], rows[2], nullptr);
}

void DecodeRowOfPlanes16(const uint16_t *const rows[], const uint16_t *original, uint16_t *working,
                         int planes, int32_t width) {
    // For three planes the null fourth row is never read, because DecodeOf<3> skips d entirely.
    if (planes == 4)
        DecodeOf<4>(rows[0], rows[1], rows[2], rows[3], original, working, width);
    else
        DecodeOf<3>(rows[0], rows[1], rows[2], nullptr, original, working, width);
}

}  // namespace hostkit
