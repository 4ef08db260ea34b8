// One TIFF strip between the document's rows and the bytes stored in the file: the predictor
// (horizontal differencing, or the floating-point byte planes) and deflate through libdeflate.
// The layout of the bytes is the one libtiff reads and writes, so that strips made here and
// strips made by libtiff can be read by either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace vexolite_files {

// How the deflate-compressed strips of a file store their samples (zlib streams, samples of a
// pixel interleaved).
struct StripCoding {
    uint32_t width = 0;          // pixels per row
    int samplesPerPixel = 1;
    int bytesPerSample = 1;      // 1, 2 or 4
    uint16_t predictor = 1;      // 1 none, 2 horizontal differencing, 3 floating point
    bool byteSwapped = false;    // the file's byte order is not this machine's

    size_t RowBytes() const { return size_t(width) * size_t(samplesPerPixel) * size_t(bytesPerSample); }
};

// Whether the strips of `coding` are coded here; other files are left to libtiff.
bool CanCodeStrips(const StripCoding &coding);

// Compresses strips. One encoder per thread; it keeps the differenced rows of a strip.
class StripEncoder {
public:
    explicit StripEncoder(const StripCoding &coding);
    ~StripEncoder();
    StripEncoder(const StripEncoder &) = delete;
    StripEncoder &operator=(const StripEncoder &) = delete;

    bool valid() const { return compressor_ != nullptr; }
    // The most bytes a strip of `rows` rows can take once coded.
    size_t Bound(uint32_t rows) const;
    // Codes `rows` rows starting at `pixels` into `out` (room for Bound(rows) bytes); returns
    // the bytes written, 0 on failure.
    size_t Encode(const uint8_t *pixels, uint32_t rows, uint8_t *out);

private:
    StripCoding coding_;
    libdeflate_compressor *compressor_ = nullptr;
    std::vector<uint8_t> differenced_;
};

// Decompresses strips straight into the document's rows. One decoder per thread.
class StripDecoder {
public:
    explicit StripDecoder(const StripCoding &coding);
    ~StripDecoder();
    StripDecoder(const StripDecoder &) = delete;
    StripDecoder &operator=(const StripDecoder &) = delete;

    bool valid() const { return decompressor_ != nullptr; }
    // Decodes `stored` (as read from the file) into exactly `rows` rows at `pixels`. False when
    // the stored bytes do not decode to exactly that many rows (damaged, or a strip padded
    // beyond the image), leaving the rows unspecified.
    bool Decode(const uint8_t *stored, size_t storedBytes, uint32_t rows, uint8_t *pixels);

private:
    StripCoding coding_;
    libdeflate_decompressor *decompressor_ = nullptr;
    std::vector<uint8_t> row_;
};

}  // namespace vexolite_files
