// The document a host holds in memory and lends to the filter: planes interleaved per pixel
// (colour planes, then the transparency plane), samples in their natural range (8-bit 0..255,
// 16-bit 0..65535, 32-bit float), an optional selection mask and an optional ICC profile.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace hostkit {

// An allocator whose elements start default-initialised: for bytes, growing a vector leaves the
// new bytes as the system handed them out instead of clearing them first. Large pixel buffers
// that are about to be written in full then cost no pass of their own.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}

    template <typename U>
    void construct(U *at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void *>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

// Pixel bytes: resize() leaves new bytes uninitialised; assign(n, 0) still clears them.
using PixelBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct Document {
    int32_t width = 0;
    int32_t height = 0;
    int16_t imageMode = 0;      // host mode (plugInModeRGB48, ...)
    int colorPlanes = 0;        // 1 for gray, 3 for RGB (others for modes the filter refuses)
    bool hasTransparency = false;
    int bytesPerSample = 1;     // 1, 2 or 4 (float)
    PixelBytes pixels;                     // width x height x planes x bytesPerSample
    std::vector<uint8_t> selection;        // empty, or width x height bytes (255 = selected)
    std::vector<uint8_t> iccProfile;       // empty when the document has none

    int planes() const { return colorPlanes + (hasTransparency ? 1 : 0); }
    size_t rowBytes() const { return size_t(width) * planes() * bytesPerSample; }
    int bitDepth() const { return bytesPerSample * 8; }
};

// A document of the given mode and size, zero-filled (explicitly: its pixel bytes would not
// be cleared otherwise); the mode decides planes and depth.
Document MakeDocument(int16_t imageMode, int32_t width, int32_t height, bool transparency);

// Planes and sample size of a host mode (colour planes 1 or 3; 0 for modes we do not model).
int ColorPlanesOfMode(int16_t imageMode);
int BytesPerSampleOfMode(int16_t imageMode);
const char *ModeName(int16_t imageMode);

}  // namespace hostkit
