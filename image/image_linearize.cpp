// Converting an image's colour channels to linear light in place.
#include "image/image.h"
#include "runtime/debug_report.h"

namespace {

// The encode tables of the gamma set for 1/gamma raise their index to the power gamma.
void LinearizeRows8(Image *image, const GammaTables &tables) {
    for (int64_t row = 0; row < image->height; ++row) {
        uint8_t *p =
            PixelAddress(image, image->imageRect.left, int32_t(image->imageRect.top + row));
        for (int64_t column = 0; column < image->width; ++column, p += 4) {
            // value x 257 spreads 0..255 over the whole 16-bit index range.
            for (int channel = 0; channel < 3; ++channel)
                p[channel] = tables.encode8[p[channel] * 257];
        }
    }
}

void LinearizeRows16(Image *image, const GammaTables &tables) {
    for (int64_t row = 0; row < image->height; ++row) {
        auto *p = reinterpret_cast<uint16_t *>(
            PixelAddress(image, image->imageRect.left, int32_t(image->imageRect.top + row)));
        for (int64_t column = 0; column < image->width; ++column, p += 4) {
            for (int channel = 0; channel < 3; ++channel) p[channel] = tables.encode16[p[channel]];
        }
    }
}

}  // namespace

void LinearizeImage(Image *image) {
    if (image->pixelType != PIXELTYPE_UNSIGNED_BYTE &&
        image->pixelType != PIXELTYPE_UNSIGNED_SHORT) {
        REPORT_DEBUG(kTitleUnexpected,
                     "Pixel type 0x%X is not recognized in function LinearizeImage.",
                     image->pixelType);
        return;
    }
    GammaTables toLinear;
    if (!GetGammaTables(1.0 / image->gamma, &toLinear)) return;
    if (image->pixelType == PIXELTYPE_UNSIGNED_BYTE)
        LinearizeRows8(image, toLinear);
    else
        LinearizeRows16(image, toLinear);

    image->gamma = 1.0;
    image->gammaF = 1.0f;
    image->inverseGamma = 1.0;
    image->inverseGammaF = 1.0f;
    GetGammaTables(1.0, &image->gammaTables);
}
