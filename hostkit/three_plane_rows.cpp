// Three-plane 16-bit rows (RGB documents) between the document's interleaved samples and the
// filter's planes, eight pixels a step. Byte shuffles (SSSE3) move the samples; the sample
// conversions run on the interleaved samples, where every sample is converted alike. Each step
// also prefetches the same samples of the next document row.
#include <array>
#include <cstdint>

#include "hostkit/sample_codec.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HOSTKIT_THREE_PLANE_VECTORS 1
#endif

namespace hostkit {

#if HOSTKIT_THREE_PLANE_VECTORS

namespace {

using Mask = std::array<char, 16>;

// Shuffle masks between 24 interleaved samples (three registers, pixel i's plane q is sample
// 3i + q) and eight samples of each plane. -128 clears the byte.
constexpr Mask GatherMask(int plane, int part) {
    Mask mask{};
    for (int i = 0; i < 8; ++i) {
        const int sample = 3 * i + plane - 8 * part;
        for (int b = 0; b < 2; ++b) mask[size_t(2 * i + b)] = char(sample >= 0 && sample < 8 ? 2 * sample + b : -128);
    }
    return mask;
}

constexpr Mask ScatterMask(int plane, int part) {
    Mask mask{};
    for (int k = 0; k < 8; ++k) {
        const int sample = 8 * part + k;
        for (int b = 0; b < 2; ++b) mask[size_t(2 * k + b)] = char(sample % 3 == plane ? 2 * (sample / 3) + b : -128);
    }
    return mask;
}

template <Mask (*Make)(int, int)>
struct MaskTable {
    __m128i masks[3][3];  // [plane][part]
    MaskTable() {
        for (int plane = 0; plane < 3; ++plane)
            for (int part = 0; part < 3; ++part) {
                const Mask mask = Make(plane, part);
                masks[plane][part] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask.data()));
            }
    }
};

__attribute__((target("ssse3"))) __m128i Gather(const MaskTable<GatherMask> &t, int plane,
                                                 const __m128i parts[3]) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(parts[0], t.masks[plane][0]),
                                     _mm_shuffle_epi8(parts[1], t.masks[plane][1])),
                        _mm_shuffle_epi8(parts[2], t.masks[plane][2]));
}

__attribute__((target("ssse3"))) __m128i Scatter(const MaskTable<ScatterMask> &t, int part,
                                                  const __m128i planes[3]) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0], t.masks[0][part]),
                                     _mm_shuffle_epi8(planes[1], t.masks[1][part])),
                        _mm_shuffle_epi8(planes[2], t.masks[2][part]));
}

__m128i Load(const void *address) { return _mm_loadu_si128(static_cast<const __m128i *>(address)); }
void Store(void *address, __m128i value) { _mm_storeu_si128(static_cast<__m128i *>(address), value); }
// A prefetch never faults, so it may point past the document's last row.
void PrefetchAhead(const uint16_t *samples, size_t bytes) {
    _mm_prefetch(reinterpret_cast<const char *>(samples) + bytes, _MM_HINT_T0);
}

// ToHost16: (v + 1) >> 1.
__m128i ToHost16x8(__m128i v) { return _mm_avg_epu16(v, _mm_setzero_si128()); }

// FromHost16: 2h, less one above 16384; 65535 from 32768 up (bit 15 set).
__m128i FromHost16x8(__m128i h) {
    const __m128i doubled = _mm_add_epi16(_mm_slli_epi16(h, 1), _mm_cmpgt_epi16(h, _mm_set1_epi16(16384)));
    return _mm_or_si128(doubled, _mm_srai_epi16(h, 15));
}

// DecodeFromFilter: the original where the filter returned what it was given.
__m128i DecodeFromFilter16x8(__m128i returned, __m128i original) {
    const __m128i unchanged = _mm_cmpeq_epi16(returned, ToHost16x8(original));
    return _mm_or_si128(_mm_and_si128(unchanged, original), _mm_andnot_si128(unchanged, FromHost16x8(returned)));
}

__attribute__((target("ssse3"))) int32_t EncodeWithShuffles(const uint16_t *document, int32_t width,
                                                             size_t nextRowBytes, uint8_t *const planeRows[]) {
    static const MaskTable<GatherMask> table;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16_t *in = document + size_t(x) * 3;
        PrefetchAhead(in, nextRowBytes);
        const __m128i parts[3] = {ToHost16x8(Load(in)), ToHost16x8(Load(in + 8)), ToHost16x8(Load(in + 16))};
        for (int plane = 0; plane < 3; ++plane) Store(planeRows[plane] + size_t(x) * 2, Gather(table, plane, parts));
    }
    return x;
}

__attribute__((target("ssse3"))) int32_t DecodeWithShuffles(const uint8_t *const planeRows[],
                                                             const uint16_t *original, size_t nextRowBytes,
                                                             uint16_t *working, int32_t width) {
    static const MaskTable<ScatterMask> table;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i planes[3] = {Load(planeRows[0] + size_t(x) * 2), Load(planeRows[1] + size_t(x) * 2),
                                   Load(planeRows[2] + size_t(x) * 2)};
        const size_t at = size_t(x) * 3;
        PrefetchAhead(original + at, nextRowBytes);
        for (int part = 0; part < 3; ++part) {
            uint16_t *out = working + at + 8 * size_t(part);
            const __m128i decoded = DecodeFromFilter16x8(Scatter(table, part, planes), Load(original + at + 8 * size_t(part)));
            // The working copy is not read again before the commit: aligned stores bypass the cache.
            if ((reinterpret_cast<uintptr_t>(out) & 15) == 0)
                _mm_stream_si128(reinterpret_cast<__m128i *>(out), decoded);
            else
                Store(out, decoded);
        }
    }
    _mm_sfence();
    return x;
}

bool HaveShuffles() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

}  // namespace

int32_t EncodeThreePlanes16(const uint16_t *document, int32_t width, size_t nextRowBytes,
                            uint8_t *const planeRows[]) {
    return HaveShuffles() ? EncodeWithShuffles(document, width, nextRowBytes, planeRows) : 0;
}

int32_t DecodeThreePlanes16(const uint8_t *const planeRows[], const uint16_t *original,
                            size_t nextRowBytes, uint16_t *working, int32_t width) {
    return HaveShuffles() ? DecodeWithShuffles(planeRows, original, nextRowBytes, working, width) : 0;
}

#else

int32_t EncodeThreePlanes16(const uint16_t *, int32_t, size_t, uint8_t *const[]) { return 0; }
int32_t DecodeThreePlanes16(const uint8_t *const[], const uint16_t *, size_t, uint16_t *, int32_t) { return 0; }

#endif

}  // namespace hostkit
