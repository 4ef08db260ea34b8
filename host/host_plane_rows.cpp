#include "host/host_plane_rows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEXOLITE_PLANE_ROWS_SSE2 1
#endif

namespace {

template <typename Sample>
Sample Load(const uint8_t *row, int32_t x) {
    Sample value;
    std::memcpy(&value, row + size_t(x) * sizeof(Sample), sizeof(Sample));
    return value;
}

template <typename Sample>
void Store(uint8_t *row, int64_t index, Sample value) {
    std::memcpy(row + size_t(index) * sizeof(Sample), &value, sizeof(Sample));
}

// Per-sample conversions; the vector paths below compute the same values.
uint16_t FromHostRange16(uint16_t value) { return (value & 0x8000) ? 0xFFFF : uint16_t(value << 1); }
uint16_t ToHostRange16(uint16_t value) { return value == 0xFFFF ? 0x8000 : uint16_t(value >> 1); }
// Keeps NaN and -0 as they are: only values below zero become zero.
float WithoutNegative(float value) { return value < 0.0f ? 0.0f : value; }

template <typename Sample>
Sample IntoChannel(Sample value, int channel) {
    if constexpr (sizeof(Sample) == 2) return FromHostRange16(value);
    if constexpr (sizeof(Sample) == 4) return channel < 3 ? WithoutNegative(value) : value;
    (void)channel;
    return value;
}

template <typename Sample>
Sample OutOfChannel(Sample value) {
    if constexpr (sizeof(Sample) == 2) return ToHostRange16(value);
    return value;
}

template <typename Sample>
void InterleaveTail(const uint8_t *const sources[4], uint8_t *pixels, int32_t from, int32_t width) {
    for (int32_t x = from; x < width; ++x)
        for (int c = 0; c < 4; ++c)
            Store(pixels, int64_t(x) * 4 + c, IntoChannel(Load<Sample>(sources[c], x), c));
}

template <typename Sample>
void ExtractTail(const uint8_t *pixels, int channel, uint8_t *plane, int32_t from, int32_t width) {
    for (int32_t x = from; x < width; ++x)
        Store(plane, x, OutOfChannel(Load<Sample>(pixels, x * 4 + channel)));
}

#if VEXOLITE_PLANE_ROWS_SSE2

__m128i LoadVector(const uint8_t *address) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(address));
}
void StoreVector(uint8_t *address, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(address), value);
}

// 16 pixels a step: bytes of the four rows interleaved.
int32_t InterleaveVectors8(const uint8_t *const s[4], uint8_t *pixels, int32_t width) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i c0 = LoadVector(s[0] + x), c1 = LoadVector(s[1] + x);
        const __m128i c2 = LoadVector(s[2] + x), c3 = LoadVector(s[3] + x);
        const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), hi01 = _mm_unpackhi_epi8(c0, c1);
        const __m128i lo23 = _mm_unpacklo_epi8(c2, c3), hi23 = _mm_unpackhi_epi8(c2, c3);
        uint8_t *out = pixels + size_t(x) * 4;
        StoreVector(out, _mm_unpacklo_epi16(lo01, lo23));
        StoreVector(out + 16, _mm_unpackhi_epi16(lo01, lo23));
        StoreVector(out + 32, _mm_unpacklo_epi16(hi01, hi23));
        StoreVector(out + 48, _mm_unpackhi_epi16(hi01, hi23));
    }
    return x;
}

// value << 1, or 0xFFFF when bit 15 is set.
__m128i FromHostRange16x8(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 1), _mm_srai_epi16(v, 15)); }

// 8 pixels a step.
int32_t InterleaveVectors16(const uint8_t *const s[4], uint8_t *pixels, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const size_t at = size_t(x) * 2;
        const __m128i c0 = FromHostRange16x8(LoadVector(s[0] + at));
        const __m128i c1 = FromHostRange16x8(LoadVector(s[1] + at));
        const __m128i c2 = FromHostRange16x8(LoadVector(s[2] + at));
        const __m128i c3 = FromHostRange16x8(LoadVector(s[3] + at));
        const __m128i lo01 = _mm_unpacklo_epi16(c0, c1), hi01 = _mm_unpackhi_epi16(c0, c1);
        const __m128i lo23 = _mm_unpacklo_epi16(c2, c3), hi23 = _mm_unpackhi_epi16(c2, c3);
        uint8_t *out = pixels + size_t(x) * 8;
        StoreVector(out, _mm_unpacklo_epi32(lo01, lo23));
        StoreVector(out + 16, _mm_unpackhi_epi32(lo01, lo23));
        StoreVector(out + 32, _mm_unpacklo_epi32(hi01, hi23));
        StoreVector(out + 48, _mm_unpackhi_epi32(hi01, hi23));
    }
    return x;
}

// 4 pixels a step; max(0, v) keeps NaN and -0 like the scalar rule.
int32_t InterleaveVectorsFloat(const uint8_t *const s[4], uint8_t *pixels, int32_t width) {
    const __m128 zero = _mm_setzero_ps();
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * 4;
        __m128 c0 = _mm_max_ps(zero, _mm_loadu_ps(reinterpret_cast<const float *>(s[0] + at)));
        __m128 c1 = _mm_max_ps(zero, _mm_loadu_ps(reinterpret_cast<const float *>(s[1] + at)));
        __m128 c2 = _mm_max_ps(zero, _mm_loadu_ps(reinterpret_cast<const float *>(s[2] + at)));
        __m128 c3 = _mm_loadu_ps(reinterpret_cast<const float *>(s[3] + at));
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        float *out = reinterpret_cast<float *>(pixels + size_t(x) * 16);
        _mm_storeu_ps(out, c0);
        _mm_storeu_ps(out + 4, c1);
        _mm_storeu_ps(out + 8, c2);
        _mm_storeu_ps(out + 12, c3);
    }
    return x;
}

// 16 pixels a step: each 32-bit pixel shifted so that the channel is its low byte.
int32_t ExtractVectors8(const uint8_t *pixels, int channel, uint8_t *plane, int32_t width) {
    const __m128i shift = _mm_cvtsi32_si128(8 * channel);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t *in = pixels + size_t(x) * 4;
        __m128i p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = _mm_and_si128(_mm_srl_epi32(LoadVector(in + 16 * i), shift), lowByte);
        const __m128i words = _mm_packus_epi16(_mm_packs_epi32(p[0], p[1]), _mm_packs_epi32(p[2], p[3]));
        StoreVector(plane + x, words);
    }
    return x;
}

// The channel of 4 pixels (two registers) as the low halves of four 32-bit lanes, sign-extended
// so that a signed pack keeps all 16 bits.
__m128i ChannelOfFourPixels16(__m128i pixels01, __m128i pixels23, __m128i shift) {
    const __m128i a = _mm_shuffle_epi32(_mm_srl_epi64(pixels01, shift), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i b = _mm_shuffle_epi32(_mm_srl_epi64(pixels23, shift), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i lanes = _mm_unpacklo_epi64(a, b);
    return _mm_srai_epi32(_mm_slli_epi32(lanes, 16), 16);
}

// 8 pixels a step; 65535 becomes 32768, others are halved: (v >> 1) + (v == 65535).
int32_t ExtractVectors16(const uint8_t *pixels, int channel, uint8_t *plane, int32_t width) {
    const __m128i shift = _mm_cvtsi32_si128(16 * channel);
    const __m128i full = _mm_set1_epi16(-1);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint8_t *in = pixels + size_t(x) * 8;
        const __m128i low = ChannelOfFourPixels16(LoadVector(in), LoadVector(in + 16), shift);
        const __m128i high = ChannelOfFourPixels16(LoadVector(in + 32), LoadVector(in + 48), shift);
        const __m128i values = _mm_packs_epi32(low, high);
        const __m128i host = _mm_sub_epi16(_mm_srli_epi16(values, 1), _mm_cmpeq_epi16(values, full));
        StoreVector(plane + size_t(x) * 2, host);
    }
    return x;
}

// 4 pixels a step: a 4 x 4 transpose, keeping one row.
int32_t ExtractVectorsFloat(const uint8_t *pixels, int channel, uint8_t *plane, int32_t width) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const float *in = reinterpret_cast<const float *>(pixels + size_t(x) * 16);
        __m128 p0 = _mm_loadu_ps(in), p1 = _mm_loadu_ps(in + 4);
        __m128 p2 = _mm_loadu_ps(in + 8), p3 = _mm_loadu_ps(in + 12);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        const __m128 rows[4] = {p0, p1, p2, p3};
        _mm_storeu_ps(reinterpret_cast<float *>(plane + size_t(x) * 4), rows[channel]);
    }
    return x;
}

#else

int32_t InterleaveVectors8(const uint8_t *const[4], uint8_t *, int32_t) { return 0; }
int32_t InterleaveVectors16(const uint8_t *const[4], uint8_t *, int32_t) { return 0; }
int32_t InterleaveVectorsFloat(const uint8_t *const[4], uint8_t *, int32_t) { return 0; }
int32_t ExtractVectors8(const uint8_t *, int, uint8_t *, int32_t) { return 0; }
int32_t ExtractVectors16(const uint8_t *, int, uint8_t *, int32_t) { return 0; }
int32_t ExtractVectorsFloat(const uint8_t *, int, uint8_t *, int32_t) { return 0; }

#endif

}  // namespace

void InterleaveRow(uint64_t bytesPerChannel, const uint8_t *const sources[4], uint8_t *pixels,
                   int32_t width) {
    switch (bytesPerChannel) {
        case 1: InterleaveTail<uint8_t>(sources, pixels, InterleaveVectors8(sources, pixels, width), width); break;
        case 2: InterleaveTail<uint16_t>(sources, pixels, InterleaveVectors16(sources, pixels, width), width); break;
        default: InterleaveTail<float>(sources, pixels, InterleaveVectorsFloat(sources, pixels, width), width); break;
    }
}

void ExtractChannelRow(uint64_t bytesPerChannel, const uint8_t *pixels, int channel,
                       uint8_t *plane, int32_t width) {
    switch (bytesPerChannel) {
        case 1: ExtractTail<uint8_t>(pixels, channel, plane, ExtractVectors8(pixels, channel, plane, width), width); break;
        case 2: ExtractTail<uint16_t>(pixels, channel, plane, ExtractVectors16(pixels, channel, plane, width), width); break;
        default: ExtractTail<float>(pixels, channel, plane, ExtractVectorsFloat(pixels, channel, plane, width), width); break;
    }
}
