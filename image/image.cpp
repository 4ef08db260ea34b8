// Creating and destroying images, attaching profiles, and the colour transform format of a mode.
#include "image/image.h"

#include <cmath>

#include "image/profile_gamma.h"
#include "runtime/debug_report.h"
#include "runtime/run_status.h"

namespace {


// Little CMS format words of the image modes.
constexpr uint32_t kFormatGray8 = TYPE_GRAY_8 | EXTRA_SH(3);
// EXTRA_SH(3) marks the other three channels of each four-channel pixel as extra samples, so gray
// transforms step over them.
constexpr uint32_t kFormatGray16 = TYPE_GRAY_16 | EXTRA_SH(3);
constexpr uint32_t kFormatGrayFloat = TYPE_GRAY_FLT | EXTRA_SH(3);
// These asserts pin the format words to fixed values, so a change in the Little CMS macros fails
// the build.
static_assert(kFormatGray8 == 0x30189);
static_assert(TYPE_BGRA_8 == 0x44499);
static_assert(TYPE_RGBA_8 == 0x40099);
static_assert(kFormatGray16 == 0x3018A);
static_assert(TYPE_RGBA_16 == 0x4009A);
static_assert(TYPE_RGBA_FLT == 0x44009C);
static_assert(kFormatGrayFloat == 0x43018C);
static_assert(TYPE_RGBA_HALF_FLT == 0x44009A);

// Moves the right edge so that the width becomes a multiple of 16 pixels.
ImageRect RoundBufferWidth(ImageRect rect) {
    // Example: left 0 and right 100 give excess 4 and right 112; a width already a multiple of 16
    // is kept.
    int32_t excess = (rect.right - rect.left) % 16;
    if (excess != 0) rect.right = rect.right - excess + 16;
    return rect;
}

// Reads bytesPerChannel and mode, so both must be set first: 1 byte gives BGRA bytes, 2 gives RGBA
// shorts or half floats, 4 gives RGBA unsigned ints for linear RGBA32 and floats otherwise.
void ChoosePixelFormatAndType(Image *image) {
    switch (image->bytesPerChannel) {
        case 1:
            image->pixelFormat = PIXELFORMAT_BGRA;
            image->pixelType = PIXELTYPE_UNSIGNED_BYTE;
            break;
        case 2:
            image->pixelFormat = PIXELFORMAT_RGBA;
            image->pixelType = image->mode == IMAGEMODE_RGBA_HALF ? PIXELTYPE_HALF_FLOAT
                                                                  : PIXELTYPE_UNSIGNED_SHORT;
            break;
        default:
            image->pixelFormat = PIXELFORMAT_RGBA;
            image->pixelType =
                image->mode == IMAGEMODE_LINEAR_RGBA32 ? PIXELTYPE_UNSIGNED_INT : PIXELTYPE_FLOAT;
            break;
    }
}

// Width x rows x bytes per pixel, or false when that does not fit in 64 bits.
bool PixelBufferBytes(uint64_t width, uint64_t rows, uint64_t bytesPerPixel, uint64_t *bytes) {
    // __builtin_mul_overflow returns true when the product does not fit, so an overflow in either
    // step gives false.
    uint64_t pixels = 0;
    return !__builtin_mul_overflow(width, rows, &pixels) &&
           !__builtin_mul_overflow(pixels, bytesPerPixel, bytes);
}

// Resizes a buffer only when its size differs; on failure the result goes to *gResult and the
// user is told.
bool ResizeImageBuffer(TrackedBuffer *buffer, uint64_t size, const char *failureMessage) {
    // A buffer already of the right size is kept as it is, contents included.
    if (buffer->size == size) return true;
    int16_t result = ReallocateBuffer(size, buffer);
    if (result == 0) return true;
    SetResultIfNoError(result);
    REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "%s", failureMessage);
    return false;
}

}  // namespace

uint64_t BytesPerChannelOfMode(uint32_t mode) {
    // Ranges rather than single modes: 1 to 9 count as one byte (GRAY8 and RGB8), 10 to 15 as two.
    if (mode <= 9) return 1;
    if (mode <= 15 || mode == IMAGEMODE_RGBA_HALF) return 2;
    if (mode == IMAGEMODE_RGB32F || mode == IMAGEMODE_GRAY32F || mode == IMAGEMODE_LINEAR_RGBA32)
        return 4;
    REPORT_DEBUG(kTitleUnexpected, "Error:  Unrecognized image mode.");
    return 1;
}

bool CreateImage(Image *image, const ImageRect &imageRect, const ImageRect &bufferRect,
                 uint32_t mode, cmsHPROFILE profile, bool withMask, bool edgeClamped) {
    image->imageRect = imageRect;
    image->imageRectD = {double(imageRect.left), double(imageRect.top), double(imageRect.right),
                         double(imageRect.bottom)};
    image->imageRect64 = {imageRect.left, imageRect.top, imageRect.right, imageRect.bottom};
    image->bufferRect = RoundBufferWidth(bufferRect);
    image->bufferRect64 = {image->bufferRect.left, image->bufferRect.top, image->bufferRect.right,
                           image->bufferRect.bottom};

    image->mode = mode;
    image->channelsPerPixel = 4;
    // Order matters: the pixel format depends on bytesPerChannel and mode, and SetImageProfile
    // below picks encoders and access functions from them.
    image->bytesPerChannel = BytesPerChannelOfMode(mode);
    ChoosePixelFormatAndType(image);

    // Profile and gamma tables come before any pixel allocation, and a failure here is reported as
    // a memory error.
    if (!SetImageProfile(image, profile, edgeClamped)) {
        SetResultIfNoError(kHostMemFullErr);
        REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting,
                    "Could not allocate memory for gamma tables.");
        return false;
    }

    image->width = int64_t(imageRect.right) - imageRect.left;
    image->height = int64_t(imageRect.bottom) - imageRect.top;
    image->bufferWidth = uint64_t(image->bufferRect64.right - image->bufferRect64.left);
    image->bufferHeight = uint64_t(image->bufferRect64.bottom - image->bufferRect64.top);

    // One spare row past the buffer height. Example: RGB8 with a 112 x 50 buffer gives 112 x 51 x
    // 4 = 22848 bytes.
    uint64_t rowsWithSpare = image->bufferHeight + 1;
    uint64_t pixelBytes = 0;
    if (!PixelBufferBytes(image->bufferWidth, rowsWithSpare, image->bytesPerChannel * 4,
                          &pixelBytes)) {
        SetResultIfNoError(kHostMemFullErr);
        REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "Could not allocate memory for an image.");
        return false;
    }
    if (!ResizeImageBuffer(&image->pixels, pixelBytes, "Could not allocate memory for an image."))
        return false;

    // An image made without a mask loses any mask plane it had.
    if (!withMask) {
        DeallocateBuffer(&image->maskPlane);
        return true;
    }
    // One byte per pixel over the same rows, spare row included.
    return ResizeImageBuffer(&image->maskPlane, image->bufferWidth * rowsWithSpare,
                             "Could not allocate memory for an image mask.");
}

bool SetImageProfile(Image *image, cmsHPROFILE profile, bool edgeClamped) {
    image->profile = profile;
    image->edgeClamped = edgeClamped;
    // Linear pixels (no profile) have gamma 1; otherwise the estimate rounded to 0.05.
    double gamma = profile ? std::round(EstimateProfileGamma(profile) * 20.0) / 20.0 : 1.0;
    image->gamma = gamma;
    image->gammaF = float(gamma);
    image->inverseGamma = 1.0 / gamma;
    image->inverseGammaF = float(1.0 / gamma);
    // When the gamma cache is full, this may publish a nearby set whose gamma differs from
    // image->gamma.
    if (!GetGammaTables(gamma, &image->gammaTables)) return false;
    const bool integerChannels = image->mode == IMAGEMODE_GRAY8 || image->mode == IMAGEMODE_RGB8 ||
                                 image->mode == IMAGEMODE_GRAY16 || image->mode == IMAGEMODE_RGB16;
    // Only the 8- and 16-bit integer modes use the encoders; null also comes back when their cache
    // is full, so writers must handle null.
    image->encoders = integerChannels ? GetChannelEncoders(image->inverseGammaF) : nullptr;
    // This comes last because the choice reads the mode, pixel format and edge flag set above.
    SelectImageAccessFunctions(image);
    return true;
}

void DestroyImage(Image *image) {
    // Gamma tables and encoders belong to shared caches and are not freed here.
    DeallocateBuffer(&image->pixels);
    DeallocateBuffer(&image->maskPlane);
}

uint32_t GetImageColorTransform(const Image *image) {
    switch (image->mode) {
        case IMAGEMODE_GRAY8:
            return kFormatGray8;
        case IMAGEMODE_RGB8:
            // CreateImage always gives 1-byte images PIXELFORMAT_BGRA, so its RGB8 images report
            // TYPE_BGRA_8.
            return image->pixelFormat == PIXELFORMAT_BGRA ? TYPE_BGRA_8 : TYPE_RGBA_8;
        case IMAGEMODE_GRAY16:
            return kFormatGray16;
        case IMAGEMODE_RGB16:
            return TYPE_RGBA_16;
        case IMAGEMODE_RGB32F:
            return TYPE_RGBA_FLT;
        case IMAGEMODE_GRAY32F:
            return kFormatGrayFloat;
        case IMAGEMODE_RGBA_HALF:
            return TYPE_RGBA_HALF_FLT;
        default:
            // Linear RGBA32 and unknown modes have no format word and give 0.
            return 0;
    }
}
