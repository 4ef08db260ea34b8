// The images the star analysis scans: linear RGB in 32-bit words (24-bit scale) with a mask
// byte per pixel that holds the selection coverage. A pixel is selected while its mask byte is
// non-zero and eligible while it covers more than half; the flood fill marks pixels by zeroing
// their mask byte, which other analysis threads may read at the same time.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/image.h"

struct AnalysisImage {
    Image image;
    ImageRect rect{};

    const uint32_t *Pixel(int32_t x, int32_t y) const {
        return reinterpret_cast<const uint32_t *>(PixelAddress(&image, x, y));
    }
    uint8_t Mask(int32_t x, int32_t y) const {
        return std::atomic_ref<uint8_t>(*MaskAddress(&image, x, y)).load(std::memory_order_relaxed);
    }
    void MarkVisited(int32_t x, int32_t y) {
        std::atomic_ref<uint8_t>(*MaskAddress(&image, x, y)).store(0, std::memory_order_relaxed);
    }
    bool Inside(int32_t x, int32_t y) const {
        return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    }
    bool Selected(int32_t x, int32_t y) const { return Mask(x, y) != 0; }
    bool Eligible(int32_t x, int32_t y) const { return Mask(x, y) >= 128; }  // > 0x7FFFFFFE
    uint32_t Brightness(int32_t x, int32_t y) const {
        const uint32_t *p = Pixel(x, y);
        return uint32_t((uint64_t(p[0]) + p[1] + p[2]) / 3);
    }
};

// Makes the analysis image over rect and fills it from the source (reducing it when rect is
// smaller): colour, and a mask that is zero wherever the source is transparent or unselected.
bool MakeAnalysisImage(const Image *source, const ImageRect &rect, AnalysisImage *analysis,
                       const std::atomic<bool> *abort);
void ReleaseAnalysisImage(AnalysisImage *analysis);

// Selected means present (alpha) and at least partly inside the selection.
inline bool SourcePixelSelected(const ImageSample &s) { return s.alpha != 0 && s.mask != 0; }
