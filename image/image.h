// The in-memory picture: a document rectangle, a pixel buffer of four channels per pixel in one
// of a few sample formats, an optional 8-bit mask plane, the profile and gamma of its pixels,
// and two per-format access functions that read and write one pixel as an ImageSample.
#pragma once

#include <algorithm>
#include <cstdint>

#include <lcms2.h>

#include "image/channel_encoders.h"
#include "image/gamma_tables.h"
#include "image/tracked_buffer.h"

// Image modes: the host's numbers plus two internal ones.
enum ImageMode : uint32_t {
    IMAGEMODE_GRAY8 = 1,
    IMAGEMODE_RGB8 = 3,
    IMAGEMODE_GRAY16 = 10,
    IMAGEMODE_RGB16 = 11,
    IMAGEMODE_RGB32F = 16,
    IMAGEMODE_GRAY32F = 17,
    IMAGEMODE_LINEAR_RGBA32 = 64,  // linear RGBA, 32-bit unsigned integers
    IMAGEMODE_RGBA_HALF = 65,      // RGBA, 16-bit half floats
};

// OpenGL type and format constants, by value (the image model does not include GL headers).
inline constexpr uint32_t PIXELTYPE_UNSIGNED_BYTE = 0x1401;
inline constexpr uint32_t PIXELTYPE_UNSIGNED_SHORT = 0x1403;
inline constexpr uint32_t PIXELTYPE_UNSIGNED_INT = 0x1405;
inline constexpr uint32_t PIXELTYPE_FLOAT = 0x1406;
inline constexpr uint32_t PIXELTYPE_HALF_FLOAT = 0x140B;
inline constexpr uint32_t PIXELFORMAT_RGBA = 0x1908;
inline constexpr uint32_t PIXELFORMAT_BGRA = 0x80E1;

// Sample scales: colour is linear light 0..0xFFFFFF (headroom above); alpha and mask are
// fractions with 0xFFFFFFFE standing for 1.0. A written component of 0xFFFFFFFF leaves its
// channel unchanged.
inline constexpr uint32_t kFullIntensity = 0xFFFFFF;
inline constexpr uint32_t kFullFraction = 0xFFFFFFFE;
inline constexpr uint32_t kUnchanged = 0xFFFFFFFF;

// A float fraction 0..1 on the 32-bit fraction scale (never the "unchanged" value).
inline uint32_t FloatToFraction(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return kFullFraction;
    return uint32_t(double(value) * 4294967294.0);
}

struct ImageSample {
    uint32_t red, green, blue, alpha, mask;
};

struct ImageRect {
    int32_t left, top, right, bottom;
};
// The overlap of two rectangles; when they do not overlap, an empty rectangle (right == left
// or bottom == top).
inline ImageRect IntersectRects(const ImageRect &a, const ImageRect &b) {
    ImageRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}
inline bool IsEmptyRect(const ImageRect &r) { return r.right <= r.left || r.bottom <= r.top; }

struct ImageRectD {
    double left, top, right, bottom;
};
struct ImageRect64 {
    int64_t left, top, right, bottom;
};

struct Image;
using InputImageProc = void (*)(const Image *image, ImageSample *sample, int32_t x, int32_t y);
using OutputImageProc = void (*)(Image *image, const ImageSample *sample, int32_t x, int32_t y);

struct Image {
    InputImageProc InputImage = nullptr;
    OutputImageProc OutputImage = nullptr;
    ImageRect imageRect{};
    ImageRectD imageRectD{};
    ImageRect64 imageRect64{};
    ImageRect bufferRect{};  // right edge moved so that the width is a multiple of 16
    ImageRect64 bufferRect64{};
    TrackedBuffer pixels;    // buffer width x (buffer height + 1) pixels of 4 channels
    TrackedBuffer maskPlane; // one byte per pixel, same rows and origin; may be empty
    int64_t width = 0, height = 0;
    uint64_t bufferWidth = 0, bufferHeight = 0;
    uint64_t bytesPerChannel = 0;
    uint64_t channelsPerPixel = 0;
    uint32_t mode = 0;
    bool edgeClamped = false;
    cmsHPROFILE profile = nullptr;
    double gamma = 1.0;
    float gammaF = 1.0f;
    double inverseGamma = 1.0;
    float inverseGammaF = 1.0f;
    GammaTables gammaTables;
    const ChannelEncoders *encoders = nullptr;  // 8/16-bit writers without a power; may be null
    uint32_t pixelType = 0;
    uint32_t pixelFormat = 0;
};

// Address of pixel (x, y) of the buffer, and of its mask byte (no bounds check).
inline uint8_t *PixelAddress(const Image *image, int32_t x, int32_t y) {
    uint64_t index = uint64_t(int64_t(y) - image->bufferRect.top) * image->bufferWidth +
                     uint64_t(int64_t(x) - image->bufferRect.left);
    return static_cast<uint8_t *>(image->pixels.data) + index * 4 * image->bytesPerChannel;
}
inline uint8_t *MaskAddress(const Image *image, int32_t x, int32_t y) {
    uint64_t index = uint64_t(int64_t(y) - image->bufferRect.top) * image->bufferWidth +
                     uint64_t(int64_t(x) - image->bufferRect.left);
    return static_cast<uint8_t *>(image->maskPlane.data) + index;
}
inline uint64_t BytesPerPixel(const Image *image) { return 4 * image->bytesPerChannel; }
inline uint64_t RowBytes(const Image *image) { return image->bufferWidth * BytesPerPixel(image); }

// 1, 2 or 4; an unrecognised mode is reported and counts as 1.
uint64_t BytesPerChannelOfMode(uint32_t mode);
// Chooses InputImage and OutputImage from the image's mode, pixel format and edge-clamped flag.
void SelectImageAccessFunctions(Image *image);

bool CreateImage(Image *image, const ImageRect &imageRect, const ImageRect &bufferRect,
                 uint32_t mode, cmsHPROFILE profile, bool withMask, bool edgeClamped);
bool SetImageProfile(Image *image, cmsHPROFILE profile, bool edgeClamped);
void DestroyImage(Image *image);
void LinearizeImage(Image *image);
uint32_t GetImageColorTransform(const Image *image);
void FillImageRect(Image *image, const ImageSample &sample, const ImageRect &rect);
void CopyImageAlpha(const Image *source, Image *destination, int32_t sourceX, int32_t sourceY,
                    const ImageRect &destinationRect);
void CopyImageMask(const Image *source, const ImageRect &sourceRect, Image *destination,
                   const ImageRect &destinationRect);
