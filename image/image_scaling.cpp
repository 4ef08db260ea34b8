// Box-filter reduction and plain copies between image records.
#include "image/image_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "image/float_decoder.h"
namespace {

using V4u = uint32_t __attribute__((vector_size(16)));
using V4i = int32_t __attribute__((vector_size(16)));
using V4f = float __attribute__((vector_size(16)));

bool Aborted(const std::atomic<bool> *abort) {
    return abort && abort->load(std::memory_order_relaxed);
}

bool SameRect(const ImageRect &a, const ImageRect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Is8Bit(const Image &image) { return image.pixelType == PIXELTYPE_UNSIGNED_BYTE; }
bool Is16Bit(const Image &image) { return image.pixelType == PIXELTYPE_UNSIGNED_SHORT; }

// Where each destination column or row takes its box from. Destination pixel X is centred on
// source position X * (source extent / destination extent), the same mapping that scales
// positions found in the destination back to the source; its box, f source pixels wide, is
// centred there. A box edge that falls inside a source pixel weighs that pixel by the part it
// covers (an exact 1:4 reduction takes halves of its two outer columns), so every destination
// pixel takes f + 1 taps per direction. Taps beyond the source repeat its edge pixel.
struct Taps {
    int64_t count = 0;             // f + 1
    std::vector<int32_t> index;    // count per destination position: source offset
    std::vector<float> weight;     // count per destination position, summing to f
    bool halves = true;            // every box starts and ends half-way through a pixel
};

struct SamplingGrid {
    int64_t fx, fy;
    Taps columns;  // offsets from the source's left edge
    Taps rows;     // absolute source rows
};

constexpr double kWeightSteps = 256.0;  // tap weights are multiples of 1/256

Taps GridTaps(int64_t sourceExtent, int64_t destinationExtent, int64_t factor,
              int32_t sourceOrigin, int32_t destinationOrigin, bool absoluteIndex) {
    Taps taps;
    taps.count = factor + 1;
    const size_t n = size_t(std::max<int64_t>(destinationExtent, 0));
    taps.index.resize(n * size_t(taps.count));
    taps.weight.resize(n * size_t(taps.count));
    const double step = double(sourceExtent) / double(destinationExtent);
    const int64_t lastOffset = std::max<int64_t>(sourceExtent - 1, 0);
    for (size_t d = 0; d < n; ++d) {
        // Left edge of the box in pixel units where source pixel i covers [i, i + 1).
        const double centre = double(destinationOrigin + int64_t(d)) * step;
        const double edge = centre - double(factor) / 2.0 + 0.5 - sourceOrigin;
        int64_t first = int64_t(std::floor(edge));
        int64_t part = std::llround((edge - double(first)) * kWeightSteps);
        if (part == int64_t(kWeightSteps)) {
            ++first;
            part = 0;
        }
        if (part != int64_t(kWeightSteps) / 2) taps.halves = false;
        for (int64_t k = 0; k < taps.count; ++k) {
            const int64_t offset = std::clamp<int64_t>(first + k, 0, lastOffset);
            int64_t w = int64_t(kWeightSteps);
            if (k == 0) w -= part;
            if (k == factor) w = part;
            taps.index[d * size_t(taps.count) + size_t(k)] =
                int32_t(absoluteIndex ? offset + sourceOrigin : offset);
            taps.weight[d * size_t(taps.count) + size_t(k)] = float(double(w) / kWeightSteps);
        }
    }
    return taps;
}

SamplingGrid MakeGrid(const Image &source, const Image &destination) {
    SamplingGrid grid;
    grid.fx = ReductionFactor(source.width, destination.width);
    grid.fy = ReductionFactor(source.height, destination.height);
    grid.columns = GridTaps(source.width, destination.width, grid.fx, source.imageRect.left,
                            destination.imageRect.left, false);
    grid.rows = GridTaps(source.height, destination.height, grid.fy, source.imageRect.top,
                         destination.imageRect.top, true);
    return grid;
}

// Source rows reduced across into the destination's columns, kept while a later destination
// row still needs them. The rows of one destination row are consecutive source rows (or the edge
// row repeated), so rowsPerBox + 1 slots indexed by the source row never overwrite a row still
// in use.
template <class T>
class SourceRowRing {
public:
    SourceRowRing(int64_t rowsPerBox, size_t rowLength)
        : slots_(size_t(rowsPerBox) + 1), rowLength_(rowLength), values_(slots_ * rowLength), held_(slots_, INT64_MIN) {}
    // The slot of sourceRow; fill(row) writes it first when the slot holds another row.
    template <class Fill>
    const T *Row(int32_t sourceRow, Fill fill) {
        const int64_t slots = int64_t(slots_);
        const size_t slot = size_t((int64_t(sourceRow) % slots + slots) % slots);
        T *row = &values_[slot * rowLength_];
        if (held_[slot] != sourceRow) {
            held_[slot] = sourceRow;
            fill(row);
        }
        return row;
    }

private:
    size_t slots_, rowLength_;
    std::vector<T> values_;
    std::vector<int64_t> held_;
};

// ---- Fast paths over interleaved buffers of four components per pixel.

// Signed lanes: their conversion to float is one instruction, the unsigned one is not. A box
// row of 16-bit samples stays far below 2^31.
template <class In>
V4i LoadPixel(const In *p) {
    return V4i{p[0], p[1], p[2], p[3]};
}

V4f ToFloat(V4i v) { return __builtin_convertvector(v, V4f); }

template <class Out>
void StorePixel(Out *p, V4u value, bool narrowFrom16, bool swapRedBlue) {
    if (narrowFrom16) {
        value = value >> 8;
        value = value > 255u ? V4u{255, 255, 255, 255} : value;
    }
    if (swapRedBlue) value = __builtin_shufflevector(value, value, 2, 1, 0, 3);
    for (int c = 0; c < 4; ++c) p[c] = Out(value[c]);
}

V4u ScaleAndRound(V4f sum, float scale) {
    V4f f = sum * scale + 0.5f;
    return __builtin_convertvector(f, V4u);
}

// Separable: each source row is reduced across once into a row of destination columns (kept
// while the next destination row still needs it), and the rows are then weighed down. When
// every box starts and ends half-way through a pixel (an exact reduction by an even factor),
// the sums are kept in whole numbers of half pixels: integer arithmetic, exactly the same
// result.
template <class In, class Out, bool kHalves>
bool ReduceInterleaved(const Image &source, Image &destination, const SamplingGrid &grid,
                       const std::atomic<bool> *abort) {
    using Sum = std::conditional_t<kHalves, V4i, V4f>;
    const float scale = 1.0f / float(grid.fx * grid.fy) / (kHalves ? 4.0f : 1.0f);
    const bool narrow = sizeof(In) == 2 && sizeof(Out) == 1;
    // 8-bit buffers may be BGRA while 16-bit ones are RGBA.
    const bool swap = source.pixelFormat != destination.pixelFormat;
    const int64_t tx = grid.columns.count, ty = grid.rows.count;
    const ImageRect &d = destination.imageRect;
    const size_t width = size_t(d.right - d.left);
    SourceRowRing<Sum> across(ty, width);
    auto reduceAcross = [&](int32_t sourceRow, Sum *row) {
        const In *pixels = reinterpret_cast<const In *>(PixelAddress(&source, source.imageRect.left, sourceRow));
        for (size_t x = 0; x < width; ++x) {
            const int32_t *columns = &grid.columns.index[x * size_t(tx)];
            // Only the two outer taps weigh less than a whole pixel.
            V4i whole{0, 0, 0, 0};
            for (int64_t i = 1; i + 1 < tx; ++i) whole += LoadPixel(pixels + int64_t(columns[i]) * 4);
            const V4i first = LoadPixel(pixels + int64_t(columns[0]) * 4);
            const V4i last = LoadPixel(pixels + int64_t(columns[tx - 1]) * 4);
            if constexpr (kHalves) {
                row[x] = whole * 2 + first + last;
            } else {
                const float *weights = &grid.columns.weight[x * size_t(tx)];
                row[x] = ToFloat(whole) + ToFloat(first) * weights[0] + ToFloat(last) * weights[tx - 1];
            }
        }
    };
    auto rowAcross = [&](int32_t sourceRow) {
        return across.Row(sourceRow, [&](Sum *row) { reduceAcross(sourceRow, row); });
    };
    std::vector<const Sum *> rows(size_t(ty), nullptr);
    for (int32_t y = d.top; y < d.bottom; ++y) {
        if (Aborted(abort)) return false;
        const size_t rowTaps = size_t(y - d.top) * size_t(ty);
        const float *rowWeights = &grid.rows.weight[rowTaps];
        for (int64_t j = 0; j < ty; ++j)
            rows[size_t(j)] = rowWeights[j] == 0.0f ? nullptr : rowAcross(grid.rows.index[rowTaps + size_t(j)]);
        Out *out = reinterpret_cast<Out *>(PixelAddress(&destination, d.left, y));
        for (size_t x = 0; x < width; ++x, out += 4) {
            V4f sum;
            if constexpr (kHalves) {
                V4i whole{0, 0, 0, 0};
                for (int64_t j = 1; j + 1 < ty; ++j) whole += rows[size_t(j)][x];
                sum = ToFloat(whole * 2 + rows[0][x] + rows[size_t(ty - 1)][x]);
            } else {
                sum = V4f{0, 0, 0, 0};
                for (int64_t j = 0; j < ty; ++j)
                    if (rows[size_t(j)]) sum += rows[size_t(j)][x] * rowWeights[j];
            }
            StorePixel(out, ScaleAndRound(sum, scale), narrow, swap);
        }
        if (Aborted(abort)) return false;
    }
    return true;
}

// The mask follows the pixels with the same grid, or becomes fully selected.
void ReduceMaskPlane(const Image &source, Image &destination, const SamplingGrid &grid) {
    if (!destination.maskPlane.data) return;
    const ImageRect &d = destination.imageRect;
    if (!source.maskPlane.data) {
        for (int32_t y = d.top; y < d.bottom; ++y)
            std::memset(MaskAddress(&destination, d.left, y), 255, size_t(d.right - d.left));
        return;
    }
    const float scale = 1.0f / float(grid.fx * grid.fy);
    const int64_t tx = grid.columns.count, ty = grid.rows.count;
    const size_t width = size_t(d.right - d.left);
    // Separable like the pixels: each source row across once, kept while still needed.
    const size_t slots = size_t(ty) + 1;
    std::vector<float> across(slots * width);
    std::vector<int64_t> slotRow(slots, INT64_MIN);
    auto rowAcross = [&](int32_t sourceRow) -> const float * {
        const size_t slot = size_t((int64_t(sourceRow) % int64_t(slots) + int64_t(slots)) % int64_t(slots));
        float *row = &across[slot * width];
        if (slotRow[slot] == sourceRow) return row;
        slotRow[slot] = sourceRow;
        const uint8_t *mask = MaskAddress(&source, source.imageRect.left, sourceRow);
        for (size_t x = 0; x < width; ++x) {
            const int32_t *columns = &grid.columns.index[x * size_t(tx)];
            const float *weights = &grid.columns.weight[x * size_t(tx)];
            int32_t whole = 0;
            for (int64_t i = 1; i + 1 < tx; ++i) whole += mask[columns[i]];
            row[x] = float(whole) + float(mask[columns[0]]) * weights[0] +
                     float(mask[columns[tx - 1]]) * weights[tx - 1];
        }
        return row;
    };
    std::vector<float> sums(width);
    for (int32_t y = d.top; y < d.bottom; ++y) {
        const size_t rowTaps = size_t(y - d.top) * size_t(ty);
        uint8_t *out = MaskAddress(&destination, d.left, y);
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int64_t j = 0; j < ty; ++j) {
            const float w = grid.rows.weight[rowTaps + size_t(j)];
            if (w == 0.0f) continue;
            const float *row = rowAcross(grid.rows.index[rowTaps + size_t(j)]);
            for (size_t x = 0; x < width; ++x) sums[x] += row[x] * w;
        }
        for (size_t x = 0; x < width; ++x) out[x] = uint8_t(std::min(sums[x] * scale + 0.5f, 255.0f));
    }
}

template <class In>
bool ReduceFast(const Image &source, Image &destination, const SamplingGrid &grid,
                const std::atomic<bool> *abort) {
    // Whole-number sums stay far below 2^31 for boxes up to 64 pixels.
    const bool halves = grid.columns.halves && grid.rows.halves && grid.fx <= 64 && grid.fy <= 64;
    bool done;
    if (halves)
        done = Is16Bit(destination) ? ReduceInterleaved<In, uint16_t, true>(source, destination, grid, abort)
                                    : ReduceInterleaved<In, uint8_t, true>(source, destination, grid, abort);
    else
        done = Is16Bit(destination) ? ReduceInterleaved<In, uint16_t, false>(source, destination, grid, abort)
                                    : ReduceInterleaved<In, uint8_t, false>(source, destination, grid, abort);
    if (done) ReduceMaskPlane(source, destination, grid);
    return done;
}

// ---- The generic path through the pixel accessors: weighted sums in double precision (exact
// for every box the factors allow), truncated like an integer division.

bool ReduceGeneric(const Image &source, Image &destination, const SamplingGrid &grid,
                   const std::atomic<bool> *abort) {
    const double area = double(grid.fx * grid.fy);
    const int64_t tx = grid.columns.count, ty = grid.rows.count;
    const ImageRect &d = destination.imageRect;
    for (int32_t y = d.top; y < d.bottom; ++y) {
        if (Aborted(abort)) return false;
        const size_t rowTaps = size_t(y - d.top) * size_t(ty);
        for (int32_t x = d.left; x < d.right; ++x) {
            const size_t columnTaps = size_t(x - d.left) * size_t(tx);
            double r = 0, g = 0, b = 0, alpha = 0, mask = 0;
            for (int64_t j = 0; j < ty; ++j) {
                const double wy = grid.rows.weight[rowTaps + size_t(j)];
                if (wy == 0.0) continue;
                const int32_t sy = grid.rows.index[rowTaps + size_t(j)];
                for (int64_t i = 0; i < tx; ++i) {
                    const double w = wy * grid.columns.weight[columnTaps + size_t(i)];
                    if (w == 0.0) continue;
                    ImageSample s;
                    source.InputImage(&source, &s,
                                      source.imageRect.left + grid.columns.index[columnTaps + size_t(i)], sy);
                    r += w * s.red;
                    g += w * s.green;
                    b += w * s.blue;
                    alpha += w * s.alpha;
                    mask += w * s.mask;
                }
            }
            ImageSample out;
            out.red = uint32_t(r / area);
            out.green = uint32_t(g / area);
            out.blue = uint32_t(b / area);
            out.alpha = uint32_t(alpha / area);
            out.mask = uint32_t(mask / area);
            destination.OutputImage(&destination, &out, x, y);
            if (Aborted(abort)) return false;
        }
    }
    return true;
}

// ---- Float buffers reduced to linear words: each source row decoded once through the float
// decoder (no power per tap) and weighed across into the destination's columns, kept while the
// next destination row still needs it, then summed down; truncated like the generic path, whose
// result it matches within a unit or two of the 24-bit scale.
//
// Tap weights are multiples of 1/256, so the sums are kept as whole numbers of 1/65536: integer
// arithmetic, exact in any order, divided once by the box area at the end.

bool IsFloatMode(uint32_t mode) { return mode == IMAGEMODE_GRAY32F || mode == IMAGEMODE_RGB32F; }

// The sums of the largest box stay below 2^64: 65536 x box area x 2^32.
bool FitsWholeSums(const SamplingGrid &grid) { return grid.fx * grid.fy < 65536; }

std::vector<uint64_t> WholeWeights(const std::vector<float> &weights) {
    std::vector<uint64_t> whole(weights.size());
    for (size_t i = 0; i < weights.size(); ++i) whole[i] = uint64_t(std::lround(double(weights[i]) * kWeightSteps));
    return whole;
}

// One source row as kValues values a pixel: linear red, green and blue (gray only once), alpha
// fraction and mask fraction.
template <int kValues>
void DecodeFloatRow(const Image &source, int32_t y, const FloatDecoder &decode, uint32_t *row) {
    const auto *p = reinterpret_cast<const float *>(PixelAddress(&source, source.imageRect.left, y));
    const uint8_t *mask = source.maskPlane.data ? MaskAddress(&source, source.imageRect.left, y) : nullptr;
    const FixedTables &fixed = GetFixedTables();
    for (int64_t x = 0; x < source.width; ++x, p += 4, row += kValues) {
        for (int c = 0; c < kValues - 2; ++c) row[c] = decode(p[c]);
        row[kValues - 2] = FloatToFraction(p[3]);
        row[kValues - 1] = mask ? fixed.fraction8[mask[x]] : kFullFraction;
    }
}

template <int kValues>
bool ReduceFloatToWords(const Image &source, Image &destination, const SamplingGrid &grid,
                        const std::atomic<bool> *abort) {
    const FloatDecoder decode(source.gammaF);
    const double area = double(grid.fx * grid.fy);
    const int64_t tx = grid.columns.count, ty = grid.rows.count;
    const std::vector<uint64_t> columnWeights = WholeWeights(grid.columns.weight);
    const std::vector<uint64_t> rowWeights = WholeWeights(grid.rows.weight);
    const ImageRect &d = destination.imageRect;
    const size_t columns = size_t(d.right - d.left);
    const size_t rowValues = columns * kValues;
    std::vector<uint32_t> decoded(size_t(source.width) * kValues);
    SourceRowRing<uint64_t> across(ty, rowValues);
    std::vector<uint64_t> sums(rowValues);
    auto reduceAcross = [&](int32_t sourceRow, uint64_t *row) {
        DecodeFloatRow<kValues>(source, sourceRow, decode, decoded.data());
        for (size_t x = 0; x < columns; ++x) {
            const size_t columnTaps = x * size_t(tx);
            uint64_t sum[kValues] = {};
            for (int64_t i = 0; i < tx; ++i) {
                const uint64_t w = columnWeights[columnTaps + size_t(i)];
                const uint32_t *in = &decoded[size_t(grid.columns.index[columnTaps + size_t(i)]) * kValues];
                for (int c = 0; c < kValues; ++c) sum[c] += w * in[c];
            }
            for (int c = 0; c < kValues; ++c) row[x * kValues + size_t(c)] = sum[c];
        }
    };
    auto rowAcross = [&](int32_t sourceRow) {
        return across.Row(sourceRow, [&](uint64_t *row) { reduceAcross(sourceRow, row); });
    };
    for (int32_t y = d.top; y < d.bottom; ++y) {
        if (Aborted(abort)) return false;
        std::fill(sums.begin(), sums.end(), 0);
        const size_t rowTaps = size_t(y - d.top) * size_t(ty);
        for (int64_t j = 0; j < ty; ++j) {
            const uint64_t w = rowWeights[rowTaps + size_t(j)];
            if (w == 0) continue;
            const uint64_t *row = rowAcross(grid.rows.index[rowTaps + size_t(j)]);
            for (size_t i = 0; i < rowValues; ++i) sums[i] += w * row[i];
        }
        for (size_t x = 0; x < columns; ++x) {
            const uint64_t *sum = &sums[x * kValues];
            const auto word = [&](int c) { return uint32_t(double(sum[c]) * 0x1p-16 / area); };
            ImageSample out;
            out.red = word(0);
            out.green = kValues == 5 ? word(1) : out.red;
            out.blue = kValues == 5 ? word(2) : out.red;
            out.alpha = word(kValues - 2);
            out.mask = word(kValues - 1);
            destination.OutputImage(&destination, &out, d.left + int32_t(x), y);
        }
    }
    return true;
}

// ---- Equal rectangles.

bool CopyPixelByPixel(const Image &source, Image &destination, const std::atomic<bool> *abort) {
    const ImageRect &r = destination.imageRect;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        if (Aborted(abort)) return false;
        for (int32_t x = r.left; x < r.right; ++x) {
            ImageSample s;
            source.InputImage(&source, &s, x, y);
            destination.OutputImage(&destination, &s, x, y);
            if (Aborted(abort)) return false;
        }
    }
    return true;
}

void CopyBuffers(const Image &source, Image &destination) {
    if (source.pixels.data && destination.pixels.data && source.pixels.data != destination.pixels.data)
        std::memcpy(destination.pixels.data, source.pixels.data,
                    size_t(std::min(source.pixels.size, destination.pixels.size)));
    if (!destination.maskPlane.data) return;
    if (source.maskPlane.data) {
        if (source.maskPlane.data != destination.maskPlane.data)
            std::memcpy(destination.maskPlane.data, source.maskPlane.data,
                        size_t(std::min(source.maskPlane.size, destination.maskPlane.size)));
    } else {
        std::memset(destination.maskPlane.data, 255, size_t(destination.maskPlane.size));
    }
}

}  // namespace

int64_t ReductionFactor(int64_t sourceExtent, int64_t destinationExtent) {
    if (destinationExtent <= 0) return 1;
    const int64_t factor = sourceExtent / destinationExtent + (sourceExtent % destinationExtent > 1);
    return std::max<int64_t>(factor, 1);
}

ResamplePath ChooseResamplePath(const Image &source, const Image &destination) {
    if (SameRect(source.imageRect, destination.imageRect)) {
        if (source.mode != destination.mode || !SameRect(source.bufferRect, destination.bufferRect))
            return RESAMPLE_PIXEL_COPY;
        return RESAMPLE_BUFFER_COPY;
    }
    const int64_t fx = ReductionFactor(source.width, destination.width);
    const int64_t fy = ReductionFactor(source.height, destination.height);
    const bool twoByTwo = fx == 2 && fy == 2;
    const bool destinationFast = Is8Bit(destination) || Is16Bit(destination);
    if (Is16Bit(source) && destinationFast)
        return twoByTwo && Is16Bit(destination) ? RESAMPLE_FAST16_2X2 : RESAMPLE_FAST16_BOX;
    if (Is8Bit(source) && destinationFast)
        return twoByTwo && Is8Bit(destination) ? RESAMPLE_FAST8_2X2 : RESAMPLE_FAST8_BOX;
    if (IsFloatMode(source.mode) && destination.mode == IMAGEMODE_LINEAR_RGBA32) return RESAMPLE_FLOAT_TO_WORDS;
    if (twoByTwo) return RESAMPLE_GENERIC_2X2;
    return fx * fy >= 256 ? RESAMPLE_GENERIC_BOX64 : RESAMPLE_GENERIC_BOX32;
}

bool ResampleImage(const Image *source, Image *destination, const std::atomic<bool> *abort) {
    return ResampleImageWithPath(source, destination, ChooseResamplePath(*source, *destination),
                                 abort);
}

bool ResampleImageWithPath(const Image *source, Image *destination, ResamplePath path,
                           const std::atomic<bool> *abort) {
    if (path == RESAMPLE_BUFFER_COPY) {
        CopyBuffers(*source, *destination);
        return true;
    }
    if (path == RESAMPLE_PIXEL_COPY) return CopyPixelByPixel(*source, *destination, abort);

    const SamplingGrid grid = MakeGrid(*source, *destination);
    switch (path) {
        case RESAMPLE_FAST16_2X2:
        case RESAMPLE_FAST16_BOX: return ReduceFast<uint16_t>(*source, *destination, grid, abort);
        case RESAMPLE_FAST8_2X2:
        case RESAMPLE_FAST8_BOX: return ReduceFast<uint8_t>(*source, *destination, grid, abort);
        case RESAMPLE_FLOAT_TO_WORDS:
            if (!FitsWholeSums(grid)) return ReduceGeneric(*source, *destination, grid, abort);
            if (source->mode == IMAGEMODE_GRAY32F) return ReduceFloatToWords<3>(*source, *destination, grid, abort);
            if (source->mode == IMAGEMODE_RGB32F) return ReduceFloatToWords<5>(*source, *destination, grid, abort);
            return ReduceGeneric(*source, *destination, grid, abort);
        default: return ReduceGeneric(*source, *destination, grid, abort);
    }
}
