// The images the star analysis scans: linear RGB on a 24-bit scale with a mask byte per pixel
// that holds the selection coverage. A pixel is selected while its mask byte is non-zero and
// eligible while it covers more than half; the flood fill marks pixels by zeroing their mask
// byte, only while one thread analyses the image (the bands of a pass that meets a flat region
// stop, and the pass is made again in one band).
//
// The colour is stored as compactly as the converted source allows: its own 8- or 16-bit codes,
// read through the decode table of that image (so every read gives exactly the value the
// image's accessor gives), or the decoded 32-bit values where no table decodes the source
// (floats, and the reduced image of a source without colour management). Gray sources keep one
// channel, read as three equal ones. Where the conversion would leave an 8- or 16-bit source's
// codes as they are, the full-size image reads them in the source's own buffer (four values a
// pixel, alpha among them) and keeps only the mask.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "image/tracked_buffer.h"

enum class AnalysisStorage : uint8_t { kCodes8, kCodes16, kWords };

struct AnalysisImage {
    ImageRect rect{};
    int64_t width = 0, height = 0;
    AnalysisStorage storage = AnalysisStorage::kWords;
    uint32_t channels = 3;  // values from one pixel to the next: 3, 1 for gray, 4 in the source
    int32_t step = 1;       // from red to green and green to blue: 1, 0 for gray, -1 for BGRA
    uint64_t rowValues = 0; // values from one row to the next
    const void *pixels = nullptr;  // red (or gray) of the top left pixel, in `colour` or the source
    TrackedBuffer colour;   // rows of codes or words, no padding; empty when the source is read
    TrackedBuffer mask;     // one byte per pixel
    TrackedBuffer decode;   // the decode table of the codes: linear value per code
    TrackedBuffer rowPeaks; // per row, the largest colour value as stored (uint32_t)
    // Set by the caller: fill through the plain paths only (every conversion run, every value
    // read through the image's accessor), which the fast paths must match.
    bool referencePaths = false;

    uint64_t Index(int32_t x, int32_t y) const {
        return uint64_t(int64_t(y) - rect.top) * uint64_t(width) + uint64_t(int64_t(x) - rect.left);
    }
    // Where pixel (x, y)'s first colour value sits, counted in stored values from `pixels`.
    uint64_t ColorIndex(int32_t x, int32_t y) const {
        return uint64_t(int64_t(y) - rect.top) * rowValues + uint64_t(int64_t(x) - rect.left) * channels;
    }
    template <class Stored>
    const Stored *Row(int64_t row) const {
        return static_cast<const Stored *>(pixels) + uint64_t(row) * rowValues;
    }
    uint32_t RowPeak(int64_t row) const { return static_cast<const uint32_t *>(rowPeaks.data)[row]; }
    void Color(int32_t x, int32_t y, uint32_t rgb[3]) const {
        const uint64_t i = ColorIndex(x, y);
        const auto *table = static_cast<const uint32_t *>(decode.data);
        if (storage == AnalysisStorage::kCodes16) {
            const uint16_t *p = static_cast<const uint16_t *>(pixels) + i;
            rgb[0] = table[p[0]];
            rgb[1] = table[p[step]];
            rgb[2] = table[p[2 * step]];
        } else if (storage == AnalysisStorage::kCodes8) {
            const uint8_t *p = static_cast<const uint8_t *>(pixels) + i;
            rgb[0] = table[p[0]];
            rgb[1] = table[p[step]];
            rgb[2] = table[p[2 * step]];
        } else {
            const uint32_t *p = static_cast<const uint32_t *>(pixels) + i;
            rgb[0] = p[0];
            rgb[1] = p[step];
            rgb[2] = p[2 * step];
        }
    }
    // The smallest stored value whose decoded level reaches `level` (decode tables rise with
    // the code): a pixel is only as bright as `level` when one of its channels holds one.
    uint32_t FirstValueReaching(uint32_t level) const {
        if (storage == AnalysisStorage::kWords) return level;
        const auto *table = static_cast<const uint32_t *>(decode.data);
        const uint32_t *end = table + (storage == AnalysisStorage::kCodes8 ? 256 : 65536);
        return uint32_t(std::lower_bound(table, end, level) - table);
    }
    // The first column in [x, end) of row y with a channel holding at least `first` (a stored
    // value), or end: the pixels passed over are all darker than the level `first` stands for.
    int32_t NextReaching(int32_t x, int32_t y, int32_t end, uint32_t first) const {
        switch (storage) {
            case AnalysisStorage::kCodes16: return NextReachingIn<uint16_t>(x, y, end, first);
            case AnalysisStorage::kCodes8: return NextReachingIn<uint8_t>(x, y, end, first);
            case AnalysisStorage::kWords: break;
        }
        return NextReachingIn<uint32_t>(x, y, end, first);
    }
    // Pixel (x, y)'s mask byte and those after it in its row, for scans along the row. They read
    // and write it plainly: only a flood fill writes the mask, while one thread analyses the image.
    uint8_t *MaskAt(int32_t x, int32_t y) const { return MaskBytes() + Index(x, y); }
    // The first column of row y in [x, end) that is selected (eligible), or end.
    int32_t NextSelected(int32_t x, int32_t y, int32_t end) const { return NextMaskHolding(x, y, end, 0xFF); }
    int32_t NextEligible(int32_t x, int32_t y, int32_t end) const { return NextMaskHolding(x, y, end, 0x80); }
    uint8_t Mask(int32_t x, int32_t y) const {
        return std::atomic_ref<uint8_t>(MaskBytes()[Index(x, y)]).load(std::memory_order_relaxed);
    }
    void MarkVisited(int32_t x, int32_t y) {
        std::atomic_ref<uint8_t>(MaskBytes()[Index(x, y)]).store(0, std::memory_order_relaxed);
    }
    bool Inside(int32_t x, int32_t y) const {
        return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    }
    bool Selected(int32_t x, int32_t y) const { return Mask(x, y) != 0; }
    bool Eligible(int32_t x, int32_t y) const { return Mask(x, y) >= 128; }  // > 0x7FFFFFFE
    uint32_t Brightness(int32_t x, int32_t y) const {
        uint32_t rgb[3];
        Color(x, y, rgb);
        return uint32_t((uint64_t(rgb[0]) + rgb[1] + rgb[2]) / 3);
    }

private:
    uint8_t *MaskBytes() const { return static_cast<uint8_t *>(mask.data); }
    // The first column of row y in [x, end) whose mask byte has one of `bits`, or end; marked and
    // unselected stretches are passed eight bytes at a time.
    int32_t NextMaskHolding(int32_t x, int32_t y, int32_t end, uint8_t bits) const {
        const uint8_t *m = MaskAt(x, y);
        const uint64_t any = 0x0101010101010101ull * bits;
        for (uint64_t eight; end - x >= 8; x += 8, m += 8) {
            std::memcpy(&eight, m, sizeof eight);
            if (eight & any) break;
        }
        for (; x < end; ++x, ++m)
            if (*m & bits) return x;
        return end;
    }
    template <class Stored>
    int32_t NextReachingIn(int32_t x, int32_t y, int32_t end, uint32_t first) const {
        if (x >= end) return end;
        const Stored *p = static_cast<const Stored *>(pixels) + ColorIndex(x, y);
        for (; x < end; ++x, p += channels)
            if (p[0] >= first || p[step] >= first || p[2 * step] >= first) return x;
        return end;
    }
};

// What the full-size fill also takes from the source's rows while they are in the cache: the
// source's peak (PeakOfRow over every row) and, when given, a count of the rows done.
struct SourceRowsSurvey {
    std::atomic<uint32_t> peak{0};
    std::atomic<int64_t> *rowsDone = nullptr;
};

// Makes the analysis image over rect and fills it from the source (reducing it when rect is
// smaller): colour, and a mask that is zero wherever the source is transparent or unselected.
// A full-size image may read the source's own buffer: the source must then stay as it is until
// the analysis image is released. Rows are filled on the step's worker threads. A full-size
// fill given a survey fills it in as well.
bool MakeAnalysisImage(const Image *source, const ImageRect &rect, AnalysisImage *analysis,
                       const std::atomic<bool> *abort, SourceRowsSurvey *survey = nullptr);
void ReleaseAnalysisImage(AnalysisImage *analysis);

// Selected means present (alpha) and at least partly inside the selection.
inline bool SourcePixelSelected(const ImageSample &s) { return s.alpha != 0 && s.mask != 0; }
