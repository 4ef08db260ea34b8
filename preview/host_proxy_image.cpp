#include "preview/host_proxy_image.h"

#include "color/color_convert.h"
#include "image/image_scaling.h"
#include "runtime/debug_report.h"

namespace {

// Whether every alpha value of an 8- or 16-bit level is full.
bool IsOpaque(const Image &image) {
    const uint64_t width = uint64_t(image.width);
    for (int64_t y = 0; y < image.height; ++y) {
        const uint8_t *row = PixelAddress(&image, image.imageRect.left, image.imageRect.top + int32_t(y));
        if (image.bytesPerChannel == 1) {
            for (uint64_t x = 0; x < width; ++x)
                if (row[4 * x + 3] != 0xFF) return false;
        } else if (image.bytesPerChannel == 2) {
            const auto *words = reinterpret_cast<const uint16_t *>(row);
            for (uint64_t x = 0; x < width; ++x)
                if (words[4 * x + 3] != 0xFFFF) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool CreateHostProxyImage(HostProxyImage *proxy, const Image *hostImage, cmsHPROFILE displayProfile,
                          bool sixteenBit, const std::atomic<bool> *stop) {
    if (stop && stop->load()) return false;
    if (proxy->rendered) return true;
    if (!hostImage || !hostImage->pixels.data) return false;
    const uint32_t mode = sixteenBit ? IMAGEMODE_RGB16 : IMAGEMODE_RGB8;
    const ImageRect rect = hostImage->imageRect;
    Image &base = proxy->levels[0];
    if (!CreateImage(&base, rect, rect, mode, displayProfile, false, false)) return false;
    proxy->levelCount = 1;
    if (!CopyTileWithColorConversion(hostImage, rect, &base, rect)) return false;
    LinearizeImage(&base);
    proxy->scales[0][0] = proxy->scales[0][1] = 1.0;
    proxy->opaque = IsOpaque(base);

    for (int32_t k = 1; k < kHostProxyLevels; ++k) {
        if (stop && stop->load()) return false;
        const double d = double(1 << k);
        ImageRect r = {int32_t(rect.left / d + 1e-10), int32_t(rect.top / d + 1e-10),
                       int32_t(rect.right / d + 1e-10), int32_t(rect.bottom / d + 1e-10)};
        if (r.left == r.right) r.right = r.left + 1;
        if (r.top == r.bottom) r.bottom = r.top + 1;
        Image &level = proxy->levels[k];
        if (!CreateImage(&level, r, r, mode, nullptr, false, false)) return false;
        proxy->levelCount = k + 1;
        proxy->scales[k][0] = double(level.width) / double(base.width);
        proxy->scales[k][1] = double(level.height) / double(base.height);
        if (!ResampleImage(&proxy->levels[k - 1], &level, stop)) return false;
    }
    proxy->rendered = true;
    return true;
}

int32_t HostProxyLevelFor(const HostProxyImage *proxy, double sx, double sy) {
    for (int32_t k = 1; k < proxy->levelCount; ++k)
        if (sx > proxy->scales[k][0] || sy > proxy->scales[k][1]) return k - 1;
    return proxy->levelCount - 1;
}

bool GetHostProxyImageInfo(const HostProxyImage *proxy, Image *image, double *sx, double *sy) {
    if (!proxy || !image || !sx || !sy) {
        REPORT_DEBUG(kTitleUnexpected, "Some boneheaded programmer passed a NULL pointer to GetHostProxyImageInfo().");
        return false;
    }
    if (!proxy->rendered) {
        REPORT_DEBUG(kTitleUnexpected, "GetHostProxyImageInfo() called before HostProxyImage rendered.");
        return false;
    }
    const int32_t k = HostProxyLevelFor(proxy, *sx, *sy);
    *image = proxy->levels[k];
    *sx = proxy->scales[k][0];
    *sy = proxy->scales[k][1];
    return true;
}

void DestroyHostProxyImage(HostProxyImage *proxy) {
    for (int32_t k = 0; k < kHostProxyLevels; ++k) DestroyImage(&proxy->levels[k]);
    proxy->levelCount = 0;
    proxy->rendered = false;
}
