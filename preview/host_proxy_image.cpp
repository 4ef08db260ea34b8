/*
 * Builds the preview's levels of the host image: level 0 is converted to the display profile and
 * decoded to linear light, and each further level is resampled from the linear level before it.
 * For 8-bit sRGB output, the 16-bit linear levels are kept only in two scratch images and each is
 * encoded into the proxy's level, so only one linear level and the one being made exist at a time.
 * HostProxyLevelFor then picks a level for a drawing scale, and GetHostProxyImageInfo hands out
 * its record.
 */
#include "preview/host_proxy_image.h"


#include "color/color_convert.h"
#include "image/gamma_tables.h"
#include "image/image_scaling.h"
#include "preview/display_curve.h"
#include "runtime/debug_report.h"

namespace {

// Whether every alpha value of an 8- or 16-bit level is full.
bool IsOpaque(const Image &image) {
    // Alpha is the fourth of four channels per pixel; any other channel depth counts as not
    // opaque.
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

// Display codes (16 bits) to linear light with the display curve.
void DecodeLevel(Image *image) {
    const uint16_t *decode = DisplayCurveDecode16();
    if (image->bytesPerChannel == 1) {
        uint8_t decode8[256];
        // The 8-bit table samples the 16-bit one at v * 257, which maps 0..255 onto 0..65535
        // exactly, and rounds back; code 255 reads entry 65535.
        for (int v = 0; v < 256; ++v) decode8[v] = uint8_t((decode[v * 257] + 128) / 257);
        for (int32_t y = image->imageRect.top; y < image->imageRect.bottom; ++y) {
            uint8_t *p = PixelAddress(image, image->imageRect.left, y);
            for (int64_t x = 0; x < image->width; ++x, p += 4) p[0] = decode8[p[0]], p[1] = decode8[p[1]], p[2] = decode8[p[2]];
        }
    }
    for (int32_t y = image->imageRect.top; image->bytesPerChannel == 2 && y < image->imageRect.bottom; ++y) {
        auto *p = reinterpret_cast<uint16_t *>(PixelAddress(image, image->imageRect.left, y));
        for (int64_t x = 0; x < image->width; ++x, p += 4) p[0] = decode[p[0]], p[1] = decode[p[1]], p[2] = decode[p[2]];
    }
    // The level now holds linear light, so its gamma fields and tables are set to 1.
    image->gamma = image->inverseGamma = 1.0;
    image->gammaF = image->inverseGammaF = 1.0f;
    GetGammaTables(1.0, &image->gammaTables);
}

// The 16-bit linear level (RGBA) as 8-bit sRGB codes (BGRA), alpha rounded.
bool EncodeLevel(const Image &linear, Image *encoded) {
    if (!CreateImage(encoded, linear.imageRect, linear.imageRect, IMAGEMODE_RGB8, linear.profile, false, false))
        return false;
    const uint8_t *table = DisplayCurveEncode8();
    for (int32_t y = linear.imageRect.top; y < linear.imageRect.bottom; ++y) {
        const auto *in = reinterpret_cast<const uint16_t *>(PixelAddress(&linear, linear.imageRect.left, y));
        uint8_t *out = PixelAddress(encoded, encoded->imageRect.left, y);
        for (int64_t x = 0; x < linear.width; ++x, in += 4, out += 4) {
            // RGBA input becomes BGRA output; alpha is scaled with rounding, so 32768 gives 128.
            out[0] = table[in[2]], out[1] = table[in[1]], out[2] = table[in[0]];
            out[3] = uint8_t((in[3] * 255u + 32767u) / 65535u);
        }
    }
    return true;
}

// Level k's rect is the base rect divided by 2^k and truncated, but never empty: 0..5 at k = 3
// becomes 0..0 and is widened to 0..1.
ImageRect HalvedRect(const ImageRect &rect, int32_t k) {
    const double d = double(1 << k);
    ImageRect r = {int32_t(rect.left / d + 1e-10), int32_t(rect.top / d + 1e-10), int32_t(rect.right / d + 1e-10),
                   int32_t(rect.bottom / d + 1e-10)};
    if (r.left == r.right) r.right = r.left + 1;
    if (r.top == r.bottom) r.bottom = r.top + 1;
    return r;
}

}  // namespace

bool CreateHostProxyImage(HostProxyImage *proxy, const Image *hostImage, cmsHPROFILE displayProfile,
                          HostProxyEncoding encoding, const std::atomic<bool> *stop) {
    if (stop && stop->load()) return false;
    // The levels are built once: a rendered proxy returns at once, unless a stop was already
    // requested.
    if (proxy->rendered) return true;
    if (!hostImage || !hostImage->pixels.data) return false;
    const bool encode = encoding == HOSTPROXY_SRGB8;
    const uint32_t mode = encoding == HOSTPROXY_LINEAR8 ? IMAGEMODE_RGB8 : IMAGEMODE_RGB16;
    const ImageRect rect = hostImage->imageRect;
    // Encoded levels are reduced from the 16-bit linear level before them, which is then freed.
    Image linear, next;
    // For sRGB output, level 0 is first made linear in the scratch image and then encoded into the
    // proxy.
    Image &base = encode ? linear : proxy->levels[0];
    bool ok = CreateImage(&base, rect, rect, mode, displayProfile, false, false) &&
              CopyTileWithColorConversion(hostImage, rect, &base, rect);
    if (ok) {
        DecodeLevel(&base);
        proxy->scales[0][0] = proxy->scales[0][1] = 1.0;
        ok = !encode || EncodeLevel(linear, &proxy->levels[0]);
        proxy->levelCount = ok ? 1 : 0;
        proxy->opaque = ok && IsOpaque(proxy->levels[0]);
    }
    const double baseWidth = double(rect.right - rect.left), baseHeight = double(rect.bottom - rect.top);
    for (int32_t k = 1; ok && k < kHostProxyLevels; ++k) {
        if (stop && stop->load()) ok = false;
        const ImageRect r = HalvedRect(rect, k);
        Image &level = encode ? next : proxy->levels[k];
        if (!ok || !CreateImage(&level, r, r, mode, nullptr, false, false)) {
            ok = false;
            break;
        }
        // Each level is resampled from the 16-bit linear level before it, never from an 8-bit
        // encoded one.
        if (!ResampleImage(encode ? &linear : &proxy->levels[k - 1], &level, stop) ||
            (encode && !EncodeLevel(level, &proxy->levels[k]))) {
            ok = false;
            break;
        }
        proxy->levelCount = k + 1;
        proxy->scales[k][0] = double(level.width) / baseWidth;
        proxy->scales[k][1] = double(level.height) / baseHeight;
        // After the swap, `linear` holds this level for the next round, and the previous linear
        // level, now in `next`, is freed.
        if (encode) std::swap(linear, next), DestroyImage(&next);
    }
    DestroyImage(&linear);
    DestroyImage(&next);
    // On failure, levelCount keeps the levels made so far, but rendered stays false, so
    // GetHostProxyImageInfo refuses the proxy.
    proxy->rendered = ok;
    return ok;
}

int32_t HostProxyLevelFor(const HostProxyImage *proxy, double sx, double sy) {
    // Returns the last level that is still at least as large as the scale in both directions: with
    // scales 1, 0.5 and 0.25, sx = 0.3 gives level 1, and any sx above 0.5 gives level 0.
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
