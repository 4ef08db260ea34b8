// Filling rectangles, and carrying alpha or mask of a region over to another image.
#include <algorithm>
#include <cstring>
#include <functional>

#include "image/image.h"

namespace {

ImageRect Offset(const ImageRect &r, int32_t dx, int32_t dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// A region to copy: its place in the destination and the matching top-left in the source.
struct CopyRegion {
    ImageRect destination;
    int32_t sourceLeft, sourceTop;
};

// Clips sourceRect to the source image, moves it to destinationRect's top-left and clips it to
// destinationRect and the destination image.
CopyRegion MapRegion(const Image *source, const ImageRect &sourceRect, const Image *destination,
                     const ImageRect &destinationRect) {
    // dx and dy carry source coordinates into destination space. For example, sourceRect
    // (10,10,30,30) on a 20x20 source, mapped to a destinationRect at (0,0), clips to
    // (10,10,20,20), moves to (0,0,10,10), and gives source top-left (10,10).
    int32_t dx = destinationRect.left - sourceRect.left;
    int32_t dy = destinationRect.top - sourceRect.top;
    ImageRect clipped = Offset(IntersectRects(sourceRect, source->imageRect), dx, dy);
    clipped = IntersectRects(IntersectRects(clipped, destinationRect), destination->imageRect);
    return {clipped, clipped.left - dx, clipped.top - dy};
}

// Rows run bottom-up (and pixels right to left) when a forward copy inside one buffer would
// overwrite what it has not read yet.
bool MustCopyBackwards(const void *source, const void *destination) {
    // std::greater gives a total order even for pointers into unrelated buffers. Copying backwards
    // is chosen whenever the destination lies higher in memory, which is harmless when the buffers
    // do not overlap.
    return std::greater<const void *>()(destination, source);
}

// Assumes four channels of 8 or 16 bits. Colour is all zero, so channel order does not matter, and
// memcpy writes each pixel without alignment requirements.
void FillOpaqueBlack(Image *image, const ImageRect &rect) {
    bool eightBit = image->pixelType == PIXELTYPE_UNSIGNED_BYTE;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint8_t *p = PixelAddress(image, rect.left, y);
        for (int32_t x = rect.left; x < rect.right; ++x) {
            if (eightBit) {
                const uint8_t black[4] = {0, 0, 0, 255};
                std::memcpy(p, black, sizeof black);
                p += 4;
            } else {
                const uint16_t black[4] = {0, 0, 0, 65535};
                std::memcpy(p, black, sizeof black);
                p += 8;
            }
        }
        // The mask row is filled with 255, fully selected, so it matches the opaque fill.
        if (image->maskPlane.data)
            std::memset(MaskAddress(image, rect.left, y), 255, size_t(rect.right - rect.left));
    }
}

// True when at least one component must keep its stored value, which forces a read before each
// write.
bool HasUnchangedComponent(const ImageSample &s) {
    return s.red == kUnchanged || s.green == kUnchanged || s.blue == kUnchanged ||
           s.alpha == kUnchanged || s.mask == kUnchanged;
}

void Keep(uint32_t replacement, uint32_t *component) {
    if (replacement != kUnchanged) *component = replacement;
}

// ---- Alpha channel as a 32-bit fraction, by pixel type.

using AlphaReader = uint32_t (*)(const uint8_t *pixel);
using AlphaWriter = void (*)(uint8_t *pixel, uint32_t fraction);

// memcpy reads channel 3 at byte offset 3 * sizeof(T) without assuming the pixel pointer is
// aligned for T.
template <typename T>
T Channel3(const uint8_t *pixel) {
    T value;
    std::memcpy(&value, pixel + 3 * sizeof(T), sizeof(T));
    return value;
}
template <typename T>
void SetChannel3(uint8_t *pixel, T value) {
    std::memcpy(pixel + 3 * sizeof(T), &value, sizeof(T));
}

AlphaReader AlphaReaderFor(uint32_t pixelType) {
    switch (pixelType) {
        case PIXELTYPE_UNSIGNED_BYTE:
            // Captureless lambdas convert implicitly to the plain function-pointer types.
            return [](const uint8_t *p) { return GetFixedTables().fraction8[p[3]]; };
        case PIXELTYPE_UNSIGNED_SHORT:
            return
                [](const uint8_t *p) { return GetFixedTables().fraction16[Channel3<uint16_t>(p)]; };
        case PIXELTYPE_HALF_FLOAT:
            return [](const uint8_t *p) {
                return FloatToFraction(HalfToFloat(Channel3<uint16_t>(p)));
            };
        case PIXELTYPE_FLOAT:
            return [](const uint8_t *p) { return FloatToFraction(Channel3<float>(p)); };
        default:
            // Any other pixel type is treated as a 32-bit word that already holds the fraction.
            return [](const uint8_t *p) { return Channel3<uint32_t>(p); };
    }
}

AlphaWriter AlphaWriterFor(uint32_t pixelType) {
    switch (pixelType) {
        case PIXELTYPE_UNSIGNED_BYTE:
            // These writers mirror the encodings in the pixel accessors: table look-ups by the top
            // 16 bits, or direct scaling.
            return [](uint8_t *p, uint32_t f) { p[3] = GetFixedTables().to8[f >> 16]; };
        case PIXELTYPE_UNSIGNED_SHORT:
            return [](uint8_t *p, uint32_t f) { SetChannel3<uint16_t>(p, uint16_t(f >> 16)); };
        case PIXELTYPE_HALF_FLOAT:
            return [](uint8_t *p, uint32_t f) {
                SetChannel3<uint16_t>(p, GetFixedTables().toHalf[f >> 16]);
            };
        case PIXELTYPE_FLOAT:
            return [](uint8_t *p, uint32_t f) { SetChannel3<float>(p, float(f * 0x1p-32)); };
        default:
            return [](uint8_t *p, uint32_t f) { SetChannel3<uint32_t>(p, f); };
    }
}

}  // namespace

void FillImageRect(Image *image, const ImageSample &sample, const ImageRect &rect) {
    // Filling is clipped to the buffer rectangle, not to imageRect.
    ImageRect area = IntersectRects(rect, image->bufferRect);
    if (IsEmptyRect(area)) return;

    // The memcpy fast path also requires a fully selected mask, because it sets the mask to 255.
    bool opaqueBlack = sample.red == 0 && sample.green == 0 && sample.blue == 0 &&
                       sample.alpha == kFullFraction && sample.mask == kFullFraction;
    bool integerPixels =
        image->pixelType == PIXELTYPE_UNSIGNED_BYTE || image->pixelType == PIXELTYPE_UNSIGNED_SHORT;
    if (opaqueBlack && integerPixels) {
        FillOpaqueBlack(image, area);
        return;
    }

    // In merge mode each pixel is read first and only the given components replace what was read.
    bool merge = HasUnchangedComponent(sample);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            if (!merge) {
                image->OutputImage(image, &sample, x, y);
                continue;
            }
            ImageSample pixel;
            image->InputImage(image, &pixel, x, y);
            Keep(sample.red, &pixel.red);
            Keep(sample.green, &pixel.green);
            Keep(sample.blue, &pixel.blue);
            Keep(sample.alpha, &pixel.alpha);
            Keep(sample.mask, &pixel.mask);
            image->OutputImage(image, &pixel, x, y);
        }
    }
}

void CopyImageMask(const Image *source, const ImageRect &sourceRect, Image *destination,
                   const ImageRect &destinationRect) {
    // Without a destination mask there is nothing to write, whatever the source holds.
    if (destination->maskPlane.data == nullptr) return;
    CopyRegion region = MapRegion(source, sourceRect, destination, destinationRect);
    const ImageRect &to = region.destination;
    if (IsEmptyRect(to)) return;
    size_t width = size_t(to.right - to.left);
    int32_t rows = to.bottom - to.top;

    // A source without a mask counts as fully selected, so the mapped region is set to 255.
    if (source->maskPlane.data == nullptr) {
        for (int32_t row = 0; row < rows; ++row)
            std::memset(MaskAddress(destination, to.left, to.top + row), 255, width);
        return;
    }
    // The copy direction is decided once from the first rows' addresses and then applied to every
    // row.
    bool backwards = MustCopyBackwards(MaskAddress(source, region.sourceLeft, region.sourceTop),
                                       MaskAddress(destination, to.left, to.top));
    for (int32_t i = 0; i < rows; ++i) {
        int32_t row = backwards ? rows - 1 - i : i;
        // memmove keeps a row right even when source and destination overlap within it.
        std::memmove(MaskAddress(destination, to.left, to.top + row),
                     MaskAddress(source, region.sourceLeft, region.sourceTop + row), width);
    }
}

void CopyImageAlpha(const Image *source, Image *destination, int32_t sourceX, int32_t sourceY,
                    const ImageRect &destinationRect) {
    // The source rectangle has the destination rectangle's size, with its top-left at (sourceX,
    // sourceY).
    ImageRect sourceRect = {sourceX, sourceY,
                            sourceX + (destinationRect.right - destinationRect.left),
                            sourceY + (destinationRect.bottom - destinationRect.top)};
    CopyRegion region = MapRegion(source, sourceRect, destination, destinationRect);
    const ImageRect &to = region.destination;
    if (IsEmptyRect(to)) return;
    int32_t columns = to.right - to.left;
    int32_t rows = to.bottom - to.top;

    // Matching pixel types copy the alpha bytes verbatim. Different types convert through a 32-bit
    // fraction, using the reader for the source type and the writer for the destination type.
    bool sameType = source->pixelType == destination->pixelType;
    AlphaReader readAlpha = AlphaReaderFor(source->pixelType);
    AlphaWriter writeAlpha = AlphaWriterFor(destination->pixelType);
    uint64_t sourceStep = BytesPerPixel(source), destinationStep = BytesPerPixel(destination);
    // channelBytes comes from the destination, which equals the source's whenever the raw-copy
    // branch runs.
    uint64_t channelBytes = destination->bytesPerChannel;
    bool backwards = MustCopyBackwards(PixelAddress(source, region.sourceLeft, region.sourceTop),
                                       PixelAddress(destination, to.left, to.top));

    for (int32_t i = 0; i < rows; ++i) {
        int32_t row = backwards ? rows - 1 - i : i;
        const uint8_t *from = PixelAddress(source, region.sourceLeft, region.sourceTop + row);
        uint8_t *into = PixelAddress(destination, to.left, to.top + row);
        for (int32_t j = 0; j < columns; ++j) {
            // Going backwards also reverses the columns, so pixels within one overlapping row are
            // read before they are overwritten.
            int32_t column = backwards ? columns - 1 - j : j;
            const uint8_t *sourcePixel = from + uint64_t(column) * sourceStep;
            uint8_t *destinationPixel = into + uint64_t(column) * destinationStep;
            if (sameType)
                std::memcpy(destinationPixel + 3 * channelBytes, sourcePixel + 3 * channelBytes,
                            channelBytes);
            else
                writeAlpha(destinationPixel, readAlpha(sourcePixel));
        }
    }
}
