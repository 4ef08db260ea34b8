// Box-filter reduction and plain copies between image records.
#include "image/image_scaling.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using V4u = uint32_t __attribute__((vector_size(16)));
using V4f = float __attribute__((vector_size(16)));

bool Aborted(const std::atomic<bool> *abort) {
    return abort && abort->load(std::memory_order_relaxed);
}

bool SameRect(const ImageRect &a, const ImageRect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Is8Bit(const Image &image) { return image.pixelType == PIXELTYPE_UNSIGNED_BYTE; }
bool Is16Bit(const Image &image) { return image.pixelType == PIXELTYPE_UNSIGNED_SHORT; }

// Where each destination column or row takes its box from: the first source index, spaced by
// the ratio of the image sizes, kept inside the source so the last box never runs off it.
struct SamplingGrid {
    int64_t fx, fy;
    std::vector<int32_t> columns;  // source x of each destination column
    std::vector<int32_t> rows;
};

std::vector<int32_t> GridPositions(int64_t sourceExtent, int64_t destinationExtent,
                                   int64_t factor, int32_t sourceOrigin) {
    std::vector<int32_t> positions(size_t(std::max<int64_t>(destinationExtent, 0)));
    const double step = double(sourceExtent) / double(destinationExtent);
    double position = 0.5;
    const int64_t last = std::max<int64_t>(sourceExtent - factor, 0);
    for (auto &p : positions) {
        p = sourceOrigin + int32_t(std::min<int64_t>(int64_t(position), last));
        position += step;
    }
    return positions;
}

SamplingGrid MakeGrid(const Image &source, const Image &destination) {
    SamplingGrid grid;
    grid.fx = ReductionFactor(source.width, destination.width);
    grid.fy = ReductionFactor(source.height, destination.height);
    grid.columns = GridPositions(source.width, destination.width, grid.fx, source.imageRect.left);
    grid.rows = GridPositions(source.height, destination.height, grid.fy, source.imageRect.top);
    return grid;
}

// ---- Fast paths over interleaved buffers of four components per pixel.

template <class In>
V4u LoadPixel(const In *p) {
    return V4u{p[0], p[1], p[2], p[3]};
}

template <class Out>
void StorePixel(Out *p, V4u value, bool narrowFrom16, bool swapRedBlue) {
    if (narrowFrom16) {
        value = value >> 8;
        value = value > 255u ? V4u{255, 255, 255, 255} : value;
    }
    if (swapRedBlue) value = __builtin_shufflevector(value, value, 2, 1, 0, 3);
    for (int c = 0; c < 4; ++c) p[c] = Out(value[c]);
}

V4u ScaleAndRound(V4u sum, float scale) {
    V4f f = __builtin_convertvector(sum, V4f) * scale + 0.5f;
    return __builtin_convertvector(f, V4u);
}

template <class In, class Out, int kFixedBox>
bool ReduceInterleaved(const Image &source, Image &destination, const SamplingGrid &grid,
                       const std::atomic<bool> *abort) {
    const int64_t fx = kFixedBox ? kFixedBox : grid.fx;
    const int64_t fy = kFixedBox ? kFixedBox : grid.fy;
    const float scale = 1.0f / float(fx * fy);
    const bool narrow = sizeof(In) == 2 && sizeof(Out) == 1;
    // 8-bit buffers may be BGRA while 16-bit ones are RGBA.
    const bool swap = source.pixelFormat != destination.pixelFormat;
    const uint64_t sourceRowComponents = source.bufferWidth * 4;
    const ImageRect &d = destination.imageRect;
    for (int32_t y = d.top; y < d.bottom; ++y) {
        if (Aborted(abort)) return false;
        const int32_t sy = grid.rows[size_t(y - d.top)];
        Out *out = reinterpret_cast<Out *>(PixelAddress(&destination, d.left, y));
        for (int32_t x = d.left; x < d.right; ++x, out += 4) {
            const In *row = reinterpret_cast<const In *>(
                PixelAddress(&source, grid.columns[size_t(x - d.left)], sy));
            V4u sum{0, 0, 0, 0};
            for (int64_t by = 0; by < fy; ++by, row += sourceRowComponents)
                for (int64_t bx = 0; bx < fx; ++bx) sum += LoadPixel(row + bx * 4);
            StorePixel(out, ScaleAndRound(sum, scale), narrow, swap);
            if (Aborted(abort)) return false;
        }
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
    for (int32_t y = d.top; y < d.bottom; ++y) {
        uint8_t *out = MaskAddress(&destination, d.left, y);
        for (int32_t x = d.left; x < d.right; ++x) {
            const uint8_t *row =
                MaskAddress(&source, grid.columns[size_t(x - d.left)], grid.rows[size_t(y - d.top)]);
            uint32_t sum = 0;
            for (int64_t by = 0; by < grid.fy; ++by, row += source.bufferWidth)
                for (int64_t bx = 0; bx < grid.fx; ++bx) sum += row[bx];
            *out++ = uint8_t(float(sum) * scale + 0.5f);
        }
    }
}

template <class In, int kFixedBox>
bool ReduceFast(const Image &source, Image &destination, const SamplingGrid &grid,
                const std::atomic<bool> *abort) {
    const bool done = Is16Bit(destination)
                          ? ReduceInterleaved<In, uint16_t, kFixedBox>(source, destination, grid, abort)
                          : ReduceInterleaved<In, uint8_t, kFixedBox>(source, destination, grid, abort);
    if (done) ReduceMaskPlane(source, destination, grid);
    return done;
}

// ---- Generic paths through the pixel accessors.

template <bool kWideSums>
bool ReduceGenericBox(const Image &source, Image &destination, const SamplingGrid &grid,
                      const std::atomic<bool> *abort) {
    const uint64_t area = uint64_t(grid.fx * grid.fy);
    const ImageRect &d = destination.imageRect;
    for (int32_t y = d.top; y < d.bottom; ++y) {
        if (Aborted(abort)) return false;
        const int32_t sy = grid.rows[size_t(y - d.top)];
        for (int32_t x = d.left; x < d.right; ++x) {
            const int32_t sx = grid.columns[size_t(x - d.left)];
            uint64_t r = 0, g = 0, b = 0, alpha = 0, mask = 0;
            for (int64_t by = 0; by < grid.fy; ++by) {
                for (int64_t bx = 0; bx < grid.fx; ++bx) {
                    ImageSample s;
                    source.InputImage(&source, &s, sx + int32_t(bx), sy + int32_t(by));
                    r += s.red;
                    g += s.green;
                    b += s.blue;
                    alpha += kWideSums ? s.alpha : s.alpha >> 8;
                    mask += kWideSums ? s.mask : s.mask >> 8;
                }
            }
            ImageSample out;
            out.red = uint32_t(r / area);
            out.green = uint32_t(g / area);
            out.blue = uint32_t(b / area);
            if constexpr (kWideSums) {
                out.alpha = uint32_t(alpha / area);
                out.mask = uint32_t(mask / area);
            } else {
                out.alpha = uint32_t(alpha / area) << 8;
                out.mask = uint32_t(mask / area) << 8;
            }
            destination.OutputImage(&destination, &out, x, y);
            if (Aborted(abort)) return false;
        }
    }
    return true;
}

bool ReduceGeneric2x2(const Image &source, Image &destination, const SamplingGrid &grid,
                      const std::atomic<bool> *abort) {
    const ImageRect &d = destination.imageRect;
    for (int32_t y = d.top; y < d.bottom; ++y) {
        if (Aborted(abort)) return false;
        const int32_t y0 = grid.rows[size_t(y - d.top)];
        for (int32_t x = d.left; x < d.right; ++x) {
            const int32_t x0 = grid.columns[size_t(x - d.left)];
            ImageSample s[4];
            source.InputImage(&source, &s[0], x0, y0);
            source.InputImage(&source, &s[1], x0, y0 + 1);
            source.InputImage(&source, &s[2], x0 + 1, y0 + 1);
            source.InputImage(&source, &s[3], x0 + 1, y0);
            uint64_t r = 0, g = 0, b = 0;
            ImageSample out{0, 0, 0, 0, 0};
            for (const ImageSample &p : s) {
                r += p.red;
                g += p.green;
                b += p.blue;
                out.alpha += p.alpha / 4;
                out.mask += p.mask / 4;
            }
            out.red = uint32_t(r >> 2);
            out.green = uint32_t(g >> 2);
            out.blue = uint32_t(b >> 2);
            destination.OutputImage(&destination, &out, x, y);
            if (Aborted(abort)) return false;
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
        case RESAMPLE_FAST16_2X2: return ReduceFast<uint16_t, 2>(*source, *destination, grid, abort);
        case RESAMPLE_FAST16_BOX: return ReduceFast<uint16_t, 0>(*source, *destination, grid, abort);
        case RESAMPLE_FAST8_2X2: return ReduceFast<uint8_t, 2>(*source, *destination, grid, abort);
        case RESAMPLE_FAST8_BOX: return ReduceFast<uint8_t, 0>(*source, *destination, grid, abort);
        case RESAMPLE_GENERIC_2X2: return ReduceGeneric2x2(*source, *destination, grid, abort);
        case RESAMPLE_GENERIC_BOX64: return ReduceGenericBox<true>(*source, *destination, grid, abort);
        default: return ReduceGenericBox<false>(*source, *destination, grid, abort);
    }
}
