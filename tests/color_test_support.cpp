/*
 * Builds the inputs and expected outputs of the colour tests. PatternImage creates an image in the
 * fixture's deque and fills it from a seeded xorshift generator, so the same seed always yields
 * the same pixels. GammaRgbProfile and WideGamutProfile create RGB profiles that the caller must
 * close. ReferenceConversion copies the image's rectangle through RectBytes and converts that copy
 * directly with Little CMS, so tests can compare its bytes with the filter's own output.
 */
#include "color_test_support.h"

namespace color_testing {

Image *ColorStateTest::PatternImage(uint32_t mode, int32_t width, int32_t height,
                                    cmsHPROFILE profile, bool withMask, uint32_t seed) {
    // The deque keeps earlier images in place when more are added, so returned pointers stay valid
    // until TearDown destroys them.
    images_.emplace_back();
    Image *image = &images_.back();
    // The rectangle starts at (3, 5) rather than the origin, so a 4 × 4 request spans columns 3 to
    // 7 and rows 5 to 9.
    const ImageRect rect{3, 5, 3 + width, 5 + height};
    EXPECT_TRUE(CreateImage(image, rect, rect, mode, profile, withMask, false));
    // Seed 0 gives state 1; a zero state would make the xorshift steps below return only zeros.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Counts four channel values per pixel across the buffer width, over one row more than the
    // buffer height.
    const uint64_t values = (image->bufferHeight + 1) * image->bufferWidth * 4;
    auto *bytes = static_cast<uint8_t *>(image->pixels.data);
    for (uint64_t i = 0; i < values; ++i) {
        if (image->bytesPerChannel == 1) {
            // 8-bit channels take the state's low byte, and 16-bit channels its low two bytes in
            // native byte order.
            bytes[i] = uint8_t(next());
        } else if (image->bytesPerChannel == 2) {
            const uint16_t v = uint16_t(next());
            std::memcpy(bytes + 2 * i, &v, 2);
        } else {
            // Float values run from 0 to 1 in steps of one millionth.
            const float v = float(next() % 1000001) / 1000000.0f;
            std::memcpy(bytes + 4 * i, &v, 4);
        }
    }
    if (withMask)
        for (uint64_t i = 0; i < image->maskPlane.size; ++i)
            static_cast<uint8_t *>(image->maskPlane.data)[i] = uint8_t(next());
    return image;
}

cmsHPROFILE GammaRgbProfile(double gamma, const cmsCIExyYTRIPLE &primaries) {
    const cmsCIExyY d65{0.3127, 0.329, 1.0};
    // Returns a profile the caller must close; within the fixture, Keep does this.
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

cmsHPROFILE WideGamutProfile() {
    return GammaRgbProfile(1.8, {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}});
}

std::vector<uint8_t> RectBytes(const Image *image) {
    const uint64_t rowBytes = uint64_t(image->width) * BytesPerPixel(image);
    std::vector<uint8_t> bytes;
    // Each row is copied from the left edge for width pixels, so buffer padding is skipped: 4
    // pixels of 8 bytes give 32 bytes per row.
    for (int32_t y = image->imageRect.top; y < image->imageRect.bottom; ++y) {
        const uint8_t *row = PixelAddress(image, image->imageRect.left, y);
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    return bytes;
}

std::vector<uint8_t> ReferenceConversion(const Image *image, uint32_t inputFormat,
                                         cmsHPROFILE input, uint32_t outputFormat,
                                         cmsHPROFILE output) {
    std::vector<uint8_t> bytes = RectBytes(image);
    // Gray sources without the table's pre-linearisation and high-resolution precalculation.
    const cmsUInt32Number flags = cmsGetColorSpace(input) == cmsSigGrayData ? 0x2000 : 0x2410;
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, inputFormat, output, outputFormat, INTENT_RELATIVE_COLORIMETRIC, flags);
    EXPECT_NE(transform, nullptr);
    // When no transform is made, the failed EXPECT marks the test and the unconverted copy is
    // returned.
    if (transform == nullptr) return bytes;
    const uint64_t rowBytes = uint64_t(image->width) * BytesPerPixel(image);
    for (int64_t y = 0; y < image->height; ++y)
        cmsDoTransform(transform, bytes.data() + y * rowBytes, bytes.data() + y * rowBytes,
                       cmsUInt32Number(image->width));
    cmsDeleteTransform(transform);
    if (image->bytesPerChannel == 4) {
        // A float pixel takes 16 bytes, four floats; only the first three channels are clamped at
        // zero, and alpha is left as it is.
        for (size_t i = 0; i < bytes.size(); i += 16)
            for (size_t c = 0; c < 3; ++c) {
                float v;
                std::memcpy(&v, &bytes[i + 4 * c], 4);
                if (v < 0.0f) v = 0.0f;
                std::memcpy(&bytes[i + 4 * c], &v, 4);
            }
    }
    return bytes;
}

}  // namespace color_testing
