/*
 * Converts pixel rows between the host's planes, one channel per row, and the image's four
 * interleaved channels, for 8-bit, 16-bit and float samples. Each public function first runs a
 * vector routine over as many whole groups of pixels as fit. That routine returns the first pixel
 * it left undone, and a per-sample tail loop finishes from there, so both paths must give
 * identical values. Without SSE2 the vector routines return 0 and the tails do every pixel. 16-bit
 * samples are rescaled on the way in and out, while 8-bit and float samples are copied as they
 * are.
 */
#include "host/host_plane_rows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEXOLITE_PLANE_ROWS_SSE2 1
#endif

namespace {

// Reads sample x, counted in samples rather than bytes, through memcpy, so the row needs no
// alignment for the sample type.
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
// Maps back to the host range: 65535 returns to full-scale 32768 and any other value is halved, so
// 65534 becomes 32767. FromHostRange16 sends 32768 and anything above it to 65535, and 16384 to
// 32768.
uint16_t ToHostRange16(uint16_t value) { return value == 0xFFFF ? 0x8000 : uint16_t(value >> 1); }
template <typename Sample>
Sample IntoChannel(Sample value) {
    // Only 16-bit samples change on the way into a pixel; 8-bit and 4-byte float samples pass
    // through.
    if constexpr (sizeof(Sample) == 2) return FromHostRange16(value);
    return value;
}

template <typename Sample>
Sample OutOfChannel(Sample value) {
    if constexpr (sizeof(Sample) == 2) return ToHostRange16(value);
    return value;
}

// Interleaves pixels from `from` up to width one sample at a time; sample c of pixel x lands at
// sample index x*4+c, so pixel 17, channel 2 goes to index 70.
template <typename Sample>
void InterleaveTail(const uint8_t *const sources[4], uint8_t *pixels, int32_t from, int32_t width) {
    for (int32_t x = from; x < width; ++x)
        for (int c = 0; c < 4; ++c)
            Store(pixels, int64_t(x) * 4 + c, IntoChannel(Load<Sample>(sources[c], x)));
}

// Channel by channel, skipping null planes, writes sample x*4+c of the pixels to position x of
// that channel's row.
template <typename Sample>
void SplitTail(const uint8_t *pixels, uint8_t *const planes[4], int32_t from, int32_t width) {
    for (int c = 0; c < 4; ++c) {
        if (!planes[c]) continue;
        for (int32_t x = from; x < width; ++x)
            Store(planes[c], x, OutOfChannel(Load<Sample>(pixels, x * 4 + c)));
    }
}

#if VEXOLITE_PLANE_ROWS_SSE2

// Unaligned 16-byte loads and stores, since the rows carry no alignment guarantee.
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
        // The byte unpacks pair channel 0 with 1 and channel 2 with 3 for each pixel; the 16-bit
        // unpacks then join the pairs into four 16-byte groups of 4 pixels, 64 bytes for the 16
        // pixels.
        const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), hi01 = _mm_unpackhi_epi8(c0, c1);
        const __m128i lo23 = _mm_unpacklo_epi8(c2, c3), hi23 = _mm_unpackhi_epi8(c2, c3);
        uint8_t *out = pixels + size_t(x) * 4;
        StoreVector(out, _mm_unpacklo_epi16(lo01, lo23));
        StoreVector(out + 16, _mm_unpackhi_epi16(lo01, lo23));
        StoreVector(out + 32, _mm_unpacklo_epi16(hi01, hi23));
        StoreVector(out + 48, _mm_unpackhi_epi16(hi01, hi23));
    }
    // This is the first pixel left for the tail: for width 19 it is 16, and InterleaveTail does
    // pixels 16 to 18.
    return x;
}

// value << 1, or 0xFFFF when bit 15 is set.
__m128i FromHostRange16x8(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 1), _mm_srai_epi16(v, 15)); }

// 8 pixels a step.
int32_t InterleaveVectors16(const uint8_t *const s[4], uint8_t *pixels, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const size_t at = size_t(x) * 2;
        // Samples are rescaled before interleaving, so the stored pixels already hold the image's
        // 0..65535 range.
        const __m128i c0 = FromHostRange16x8(LoadVector(s[0] + at));
        const __m128i c1 = FromHostRange16x8(LoadVector(s[1] + at));
        const __m128i c2 = FromHostRange16x8(LoadVector(s[2] + at));
        const __m128i c3 = FromHostRange16x8(LoadVector(s[3] + at));
        // The 16-bit unpacks pair channels per pixel and the 32-bit unpacks join the pairs; each
        // store then holds 2 pixels of 8 bytes, so four stores cover the 8 pixels.
        const __m128i lo01 = _mm_unpacklo_epi16(c0, c1), hi01 = _mm_unpackhi_epi16(c0, c1);
        const __m128i lo23 = _mm_unpacklo_epi16(c2, c3), hi23 = _mm_unpackhi_epi16(c2, c3);
        uint8_t *out = pixels + size_t(x) * 8;
        // The image is written once here and read again only much later: aligned stores
        // bypass the cache.
        if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
            _mm_stream_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi32(lo01, lo23));
            _mm_stream_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi32(lo01, lo23));
            _mm_stream_si128(reinterpret_cast<__m128i *>(out + 32), _mm_unpacklo_epi32(hi01, hi23));
            _mm_stream_si128(reinterpret_cast<__m128i *>(out + 48), _mm_unpackhi_epi32(hi01, hi23));
            continue;
        }
        StoreVector(out, _mm_unpacklo_epi32(lo01, lo23));
        StoreVector(out + 16, _mm_unpackhi_epi32(lo01, lo23));
        StoreVector(out + 32, _mm_unpacklo_epi32(hi01, hi23));
        StoreVector(out + 48, _mm_unpackhi_epi32(hi01, hi23));
    }
    // Streaming stores are weakly ordered; the fence orders them before the scalar tail's stores
    // and anything the caller does next with the row.
    _mm_sfence();
    return x;
}

// 4 pixels a step: a 4 x 4 transpose.
int32_t InterleaveVectorsFloat(const uint8_t *const s[4], uint8_t *pixels, int32_t width) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const size_t at = size_t(x) * 4;
        __m128 c0 = _mm_loadu_ps(reinterpret_cast<const float *>(s[0] + at));
        __m128 c1 = _mm_loadu_ps(reinterpret_cast<const float *>(s[1] + at));
        __m128 c2 = _mm_loadu_ps(reinterpret_cast<const float *>(s[2] + at));
        __m128 c3 = _mm_loadu_ps(reinterpret_cast<const float *>(s[3] + at));
        // Turns four vectors of one channel each into four vectors of one pixel each; a float
        // pixel takes 16 bytes, hence the x*16 offset.
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        float *out = reinterpret_cast<float *>(pixels + size_t(x) * 16);
        _mm_storeu_ps(out, c0);
        _mm_storeu_ps(out + 4, c1);
        _mm_storeu_ps(out + 8, c2);
        _mm_storeu_ps(out + 12, c3);
    }
    return x;
}

// 8 pixels a step: an 8 x 4 transpose of 16-bit samples, then 65535 becomes 32768 and other
// values are halved: (v >> 1) + (v == 65535).
int32_t SplitVectors16(const uint8_t *pixels, uint8_t *const planes[4], int32_t width) {
    // All ones in every lane, used to find samples equal to 65535.
    const __m128i full = _mm_set1_epi16(-1);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint8_t *in = pixels + size_t(x) * 8;
        const __m128i r0 = LoadVector(in), r1 = LoadVector(in + 16);
        const __m128i r2 = LoadVector(in + 32), r3 = LoadVector(in + 48);
        const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpackhi_epi16(r0, r1);
        const __m128i t2 = _mm_unpacklo_epi16(r2, r3), t3 = _mm_unpackhi_epi16(r2, r3);
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        // After the three rounds of unpacks, channels[c] holds channel c of the 8 pixels in order.
        const __m128i channels[4] = {_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2),
                                     _mm_unpacklo_epi64(u1, u3), _mm_unpackhi_epi64(u1, u3)};
        for (int c = 0; c < 4; ++c) {
            if (!planes[c]) continue;
            const __m128i v = channels[c];
            // The equality mask is -1 where a sample is 65535, so subtracting it adds 1 there:
            // 65535 becomes 32767+1 = 32768, and 65534 becomes 32767, as in ToHostRange16.
            StoreVector(planes[c] + size_t(x) * 2, _mm_sub_epi16(_mm_srli_epi16(v, 1), _mm_cmpeq_epi16(v, full)));
        }
    }
    return x;
}

// 4 pixels a step: a 4 x 4 transpose.
int32_t SplitVectorsFloat(const uint8_t *pixels, uint8_t *const planes[4], int32_t width) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const float *in = reinterpret_cast<const float *>(pixels + size_t(x) * 16);
        __m128 p0 = _mm_loadu_ps(in), p1 = _mm_loadu_ps(in + 4);
        __m128 p2 = _mm_loadu_ps(in + 8), p3 = _mm_loadu_ps(in + 12);
        // The reverse transpose turns four pixels into four channel vectors, and only the channels
        // with a plane row are stored.
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        const __m128 channels[4] = {p0, p1, p2, p3};
        for (int c = 0; c < 4; ++c)
            if (planes[c]) _mm_storeu_ps(reinterpret_cast<float *>(planes[c] + size_t(x) * 4), channels[c]);
    }
    return x;
}

#else

// Without SSE2 each vector routine handles no pixels, so the tail loops convert whole rows.
int32_t InterleaveVectors8(const uint8_t *const[4], uint8_t *, int32_t) { return 0; }
int32_t InterleaveVectors16(const uint8_t *const[4], uint8_t *, int32_t) { return 0; }
int32_t InterleaveVectorsFloat(const uint8_t *const[4], uint8_t *, int32_t) { return 0; }
int32_t SplitVectors16(const uint8_t *, uint8_t *const[4], int32_t) { return 0; }
int32_t SplitVectorsFloat(const uint8_t *, uint8_t *const[4], int32_t) { return 0; }

#endif

}  // namespace

void InterleaveRow(uint64_t bytesPerChannel, const uint8_t *const sources[4], uint8_t *pixels,
                   int32_t width) {
    // Any width other than 1 or 2 bytes is treated as 32-bit float.
    switch (bytesPerChannel) {
        case 1: InterleaveTail<uint8_t>(sources, pixels, InterleaveVectors8(sources, pixels, width), width); break;
        case 2: InterleaveTail<uint16_t>(sources, pixels, InterleaveVectors16(sources, pixels, width), width); break;
        default: InterleaveTail<float>(sources, pixels, InterleaveVectorsFloat(sources, pixels, width), width); break;
    }
}

void SplitChannelsRow(uint64_t bytesPerChannel, const uint8_t *pixels, uint8_t *const planes[4],
                      int32_t width) {
    switch (bytesPerChannel) {
        // 8-bit splitting has no vector routine, so the tail runs from pixel 0.
        case 1: SplitTail<uint8_t>(pixels, planes, 0, width); break;
        case 2: SplitTail<uint16_t>(pixels, planes, SplitVectors16(pixels, planes, width), width); break;
        default: SplitTail<float>(pixels, planes, SplitVectorsFloat(pixels, planes, width), width); break;
    }
}
