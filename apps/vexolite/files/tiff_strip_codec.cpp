/*
 * Codes one TIFF strip at a time as a zlib stream through libdeflate, applying or undoing the TIFF
 * horizontal and floating-point predictors. Encoding differences each row into a scratch buffer
 * when a predictor is set and compresses that buffer; decoding decompresses straight into the
 * caller's pixels and then, row by row, swaps bytes and undoes the predictor in place. Each
 * encoder or decoder owns its libdeflate state and scratch memory, so one object serves one thread
 * at a time. CanCodeStrips states which sample sizes and predictors the codecs accept.
 */
#include "files/tiff_strip_codec.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace vexolite_files {

namespace {

// Photographs are noisy in their low bits: on them the higher levels find hardly more to remove
// (16-bit star fields came out no smaller) and take up to 1.6 times as long.
constexpr int kDeflateLevel = 1;

constexpr uint16_t kPredictorNone = 1;
constexpr uint16_t kPredictorHorizontal = 2;
constexpr uint16_t kPredictorFloatingPoint = 3;

template <typename Sample>
void DifferenceRow(const uint8_t *__restrict source, uint8_t *__restrict target, size_t samples, size_t stride)
{
    // The first pixel's samples have no predecessor and are copied unchanged; the min covers a row
    // shorter than one pixel.
    std::memcpy(target, source, std::min(samples, stride) * sizeof(Sample));
    for (size_t i = stride; i < samples; ++i) {
        Sample value, before;
        std::memcpy(&value, source + i * sizeof(Sample), sizeof(Sample));
        std::memcpy(&before, source + (i - stride) * sizeof(Sample), sizeof(Sample));
        // The cast wraps modulo the sample range: 8-bit 3 after 250 stores 9, and accumulating
        // gives 250 + 9 = 259, wrapped back to 3.
        value = Sample(value - before);
        std::memcpy(target + i * sizeof(Sample), &value, sizeof(Sample));
    }
}

template <typename Sample>
void AccumulateRow(uint8_t *row, size_t samples, size_t stride)
{
    Sample value, before;
    for (size_t i = stride; i < samples; ++i) {
        std::memcpy(&value, row + i * sizeof(Sample), sizeof(Sample));
        std::memcpy(&before, row + (i - stride) * sizeof(Sample), sizeof(Sample));
        value = Sample(value + before);
        std::memcpy(row + i * sizeof(Sample), &value, sizeof(Sample));
    }
}

// The same for kStride samples a pixel, each running sum kept in a register instead of being
// read back from the sample just written.
template <typename Sample, size_t kStride>
void AccumulatePixels(uint8_t *row, size_t samples)
{
    const auto at = [row](size_t i) { return row + i * sizeof(Sample); };
    Sample sum[kStride];
#pragma GCC unroll 4
    for (size_t c = 0; c < kStride; ++c) std::memcpy(&sum[c], at(c), sizeof(Sample));
    // Only whole pixels are summed, which AccumulateRowOf checks before choosing this path.
    for (size_t i = kStride; i + kStride <= samples; i += kStride)
#pragma GCC unroll 4
        for (size_t c = 0; c < kStride; ++c) {
            Sample value;
            std::memcpy(&value, at(i + c), sizeof(Sample));
            sum[c] = Sample(sum[c] + value);
            std::memcpy(at(i + c), &sum[c], sizeof(Sample));
        }
}

template <typename Sample>
void AccumulateRowOf(uint8_t *row, size_t samples, size_t stride)
{
    // Whole pixels only: a row holds width x stride samples.
    if (samples >= stride && samples % stride == 0) {
        if (stride == 1) return AccumulatePixels<Sample, 1>(row, samples);
        if (stride == 3) return AccumulatePixels<Sample, 3>(row, samples);
        if (stride == 4) return AccumulatePixels<Sample, 4>(row, samples);
    }
    AccumulateRow<Sample>(row, samples, stride);
}

void SwapBytes(uint8_t *row, size_t samples, int bytesPerSample)
{
    for (size_t i = 0; i < samples; ++i) {
        uint8_t *sample = row + i * size_t(bytesPerSample);
        for (int a = 0, b = bytesPerSample - 1; a < b; ++a, --b) std::swap(sample[a], sample[b]);
    }
}

// Byte `byte` of a sample counted from its most significant end, in this machine's order.
size_t MemoryIndexOf(int byte, int bytesPerSample)
{
    // On a little-endian machine a 4-byte sample's most significant byte, byte 0, sits at memory
    // index 3.
    return std::endian::native == std::endian::big ? size_t(byte) : size_t(bytesPerSample - 1 - byte);
}

// The floating-point predictor: a row's samples split into byte planes, most significant bytes
// first, then every byte made the difference to the byte one pixel before it.
void FloatingPointDifferenceRow(const uint8_t *source, uint8_t *target, size_t samples, int bytesPerSample,
                                size_t stride)
{
    for (int byte = 0; byte < bytesPerSample; ++byte) {
        const uint8_t *from = source + MemoryIndexOf(byte, bytesPerSample);
        uint8_t *plane = target + size_t(byte) * samples;
        for (size_t i = 0; i < samples; ++i) plane[i] = from[i * size_t(bytesPerSample)];
    }
    const size_t bytes = samples * size_t(bytesPerSample);
    // Runs backwards so each byte subtracts its predecessor's original value, not one already
    // differenced; the stride spans the whole planar buffer, across plane boundaries.
    for (size_t i = bytes; i-- > stride;) target[i] = uint8_t(target[i] - target[i - stride]);
}

void FloatingPointAccumulateRow(uint8_t *row, uint8_t *planes, size_t samples, int bytesPerSample, size_t stride)
{
    const size_t bytes = samples * size_t(bytesPerSample);
    // Forward running sums undo the backward differencing, each byte adding its already restored
    // predecessor.
    for (size_t i = stride; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - stride]);
    // planes must hold a whole row; the decoder sizes row_ to RowBytes for this predictor only.
    std::memcpy(planes, row, bytes);
    for (int byte = 0; byte < bytesPerSample; ++byte) {
        const uint8_t *plane = planes + size_t(byte) * samples;
        uint8_t *to = row + MemoryIndexOf(byte, bytesPerSample);
        for (size_t i = 0; i < samples; ++i) to[i * size_t(bytesPerSample)] = plane[i];
    }
}

void DifferenceRowOf(const StripCoding &coding, const uint8_t *source, uint8_t *target)
{
    const size_t samples = size_t(coding.width) * size_t(coding.samplesPerPixel);
    const size_t stride = size_t(coding.samplesPerPixel);
    if (coding.predictor == kPredictorFloatingPoint) {
        FloatingPointDifferenceRow(source, target, samples, coding.bytesPerSample, stride);
        return;
    }
    switch (coding.bytesPerSample) {
    case 1: DifferenceRow<uint8_t>(source, target, samples, stride); break;
    case 2: DifferenceRow<uint16_t>(source, target, samples, stride); break;
    // With CanCodeStrips admitting only 1, 2 or 4 bytes, the default case handles 4-byte samples.
    default: DifferenceRow<uint32_t>(source, target, samples, stride); break;
    }
}

}  // namespace

bool CanCodeStrips(const StripCoding &coding)
{
    const bool sampleSize = coding.bytesPerSample == 1 || coding.bytesPerSample == 2 || coding.bytesPerSample == 4;
    // The floating-point predictor is accepted only for 4-byte samples.
    const bool predictor = coding.predictor == kPredictorNone || coding.predictor == kPredictorHorizontal ||
                           (coding.predictor == kPredictorFloatingPoint && coding.bytesPerSample == 4);
    return sampleSize && predictor && coding.width > 0 && coding.samplesPerPixel > 0;
}

StripEncoder::StripEncoder(const StripCoding &coding)
    : coding_(coding), compressor_(libdeflate_alloc_compressor(kDeflateLevel))
{
}

StripEncoder::~StripEncoder() { libdeflate_free_compressor(compressor_); }

size_t StripEncoder::Bound(uint32_t rows) const
{
    return libdeflate_zlib_compress_bound(compressor_, size_t(rows) * coding_.RowBytes());
}

size_t StripEncoder::Encode(const uint8_t *pixels, uint32_t rows, uint8_t *out)
{
    const size_t rowBytes = coding_.RowBytes();
    const size_t bytes = size_t(rows) * rowBytes;
    const uint8_t *input = pixels;
    if (coding_.predictor != kPredictorNone) {
        // The scratch buffer only grows, so later strips of the same or smaller size reuse it.
        if (differenced_.size() < bytes) differenced_.resize(bytes);
        for (uint32_t row = 0; row < rows; ++row)
            DifferenceRowOf(coding_, pixels + row * rowBytes, differenced_.data() + row * rowBytes);
        input = differenced_.data();
    }
    // The output limit is Bound(rows), so out must hold that many bytes; libdeflate returns 0 when
    // the result does not fit.
    return libdeflate_zlib_compress(compressor_, input, bytes, out, Bound(rows));
}

StripDecoder::StripDecoder(const StripCoding &coding)
    : coding_(coding), decompressor_(libdeflate_alloc_decompressor())
{
    if (coding_.predictor == kPredictorFloatingPoint) row_.resize(coding_.RowBytes());
}

StripDecoder::~StripDecoder() { libdeflate_free_decompressor(decompressor_); }

bool StripDecoder::Decode(const uint8_t *stored, size_t storedBytes, uint32_t rows, uint8_t *pixels)
{
    const size_t rowBytes = coding_.RowBytes();
    const size_t bytes = size_t(rows) * rowBytes;
    size_t produced = 0;
    // A stream that would overrun the strip fails inside libdeflate, and one that ends early is
    // caught by comparing produced with the expected size, so only exact strips are accepted.
    if (libdeflate_zlib_decompress(decompressor_, stored, storedBytes, pixels, bytes, &produced) != LIBDEFLATE_SUCCESS ||
        produced != bytes)
        return false;
    const size_t samples = size_t(coding_.width) * size_t(coding_.samplesPerPixel);
    const size_t stride = size_t(coding_.samplesPerPixel);
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t *row = pixels + r * rowBytes;
        // The floating-point predictor leaves bytes in this machine's order whatever the file's.
        if (coding_.predictor == kPredictorFloatingPoint) {
            FloatingPointAccumulateRow(row, row_.data(), samples, coding_.bytesPerSample, stride);
            continue;
        }
        // Bytes are put into native order before the predictor is undone, so the sums work on real
        // sample values.
        if (coding_.byteSwapped && coding_.bytesPerSample > 1) SwapBytes(row, samples, coding_.bytesPerSample);
        // Without the horizontal predictor, the byte swap above is all a row needs.
        if (coding_.predictor != kPredictorHorizontal) continue;
        switch (coding_.bytesPerSample) {
        case 1: AccumulateRowOf<uint8_t>(row, samples, stride); break;
        case 2: AccumulateRowOf<uint16_t>(row, samples, stride); break;
        default: AccumulateRowOf<uint32_t>(row, samples, stride); break;
        }
    }
    return true;
}

}  // namespace vexolite_files
