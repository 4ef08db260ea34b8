#include <algorithm>
#include <cmath>
#include <cstring>

#include "color/host_profile.h"
#include "host/host_image.h"
#include "host/host_rects.h"
#include "host/plugin_globals.h"
#include "host/mode_names.h"
#include "runtime/debug_report.h"

Image gHostImage;
int64_t MaximumExtent = 0;

namespace {

bool IsGrayMode(int mode) {
    return mode == plugInModeGrayScale || mode == plugInModeGray16 || mode == plugInModeGray32;
}

bool IsRgbMode(int mode) {
    return mode == plugInModeRGBColor || mode == plugInModeRGB48 || mode == plugInModeRGB96;
}

void TraceDocumentDescription() {
    const DocumentDescription *doc = gFilterRecord->documentInfo;
    if (!doc) return;
    REPORT_TRACE("Input Image File: Image Width = %u, Image Height = %u, Bit Depth = %u, "
                 "Image Mode = %s\n\n",
                 unsigned(doc->width), unsigned(doc->height), unsigned(doc->depth),
                 HostModeName(doc->imageMode));
}

// Accepts RGB and grayscale modes; a gray image from a colour document is only a warning.
bool CheckHostMode(cmsHPROFILE profile) {
    const int mode = gFilterRecord->imageMode;
    if (IsGrayMode(mode)) {
        if (profile && cmsGetColorSpace(profile) != cmsSigGrayData) {
            REPORT_USER(MB_ICONWARNING_FLAG, "Warning:  Operating On a Grayscale Channel",
                        "You appear to be running the plug-in on a single channel or mask from a "
                        "color image.");
        }
        return true;
    }
    if (IsRgbMode(mode)) return true;
    REPORT_DEBUG(kTitleUnexpected, "Error:  Unexpected image mode %d in ReadHostImage().", mode);
    SetResultIfNoError(kHostParamErr);
    return false;
}

ImageRect Intersect(const ImageRect &a, const ImageRect &b) {
    ImageRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Copies one host plane of a tile into a channel of the image, converting samples.
void CopyPlaneIn(Image *image, const ImageRect &tile, int channel, bool alsoOtherColours) {
    const uint8_t *source = static_cast<const uint8_t *>(gFilterRecord->inData);
    const int32_t rowBytes = gFilterRecord->inRowBytes;
    const uint64_t bpc = image->bytesPerChannel;
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        const uint8_t *in = source + int64_t(y - tile.top) * rowBytes;
        uint8_t *out = PixelAddress(image, tile.left, y);
        for (int32_t x = tile.left; x < tile.right; ++x, out += 4 * bpc) {
            uint8_t *pixel = out + channel * bpc;
            if (bpc == 1) {
                pixel[0] = *in++;
                if (alsoOtherColours) out[0] = out[1] = out[2] = pixel[0];
            } else if (bpc == 2) {
                uint16_t value;
                std::memcpy(&value, in, 2);
                in += 2;
                value = (value & 0x8000) ? 0xFFFF : uint16_t(value << 1);
                std::memcpy(pixel, &value, 2);
                if (alsoOtherColours)
                    for (int c = 0; c < 3; ++c) std::memcpy(out + c * 2, &value, 2);
            } else {
                std::memcpy(pixel, in, 4);
                in += 4;
                if (alsoOtherColours)
                    for (int c = 0; c < 3; ++c)
                        if (c != channel) std::memcpy(out + c * 4, pixel, 4);
            }
        }
    }
}

void CopyMaskIn(Image *image, const ImageRect &tile) {
    const uint8_t *source = static_cast<const uint8_t *>(gFilterRecord->maskData);
    if (!source || !image->maskPlane.data) return;
    for (int32_t y = tile.top; y < tile.bottom; ++y)
        std::memcpy(MaskAddress(image, tile.left, y),
                    source + int64_t(y - tile.top) * gFilterRecord->maskRowBytes,
                    size_t(tile.right - tile.left));
}

void ClearNegativeFloats(Image *image) {
    for (int32_t y = image->imageRect.top; y < image->imageRect.bottom; ++y) {
        float *pixel = reinterpret_cast<float *>(PixelAddress(image, image->imageRect.left, y));
        for (int64_t x = 0; x < image->width; ++x, pixel += 4)
            for (int c = 0; c < 3; ++c)
                if (pixel[c] < 0.0f) pixel[c] = 0.0f;
    }
}

bool ReadTile(const ImageRect &tile, int planes, int colorPlanes) {
    SetOutRect(EmptyRect());
    SetInRect(tile);
    for (int plane = 0; plane < planes; ++plane) {
        gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = int16_t(plane);
        SetMaskRect(plane == 0 && gFilterRecord->haveMask ? tile : EmptyRect());
        HostError error = gFilterRecord->advanceState();
        if (error != kHostNoErr) {
            SetResultIfNoError(error);
            REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "Could not read input image.");
            return false;
        }
        const bool gray = colorPlanes == 1 && plane == 0;
        CopyPlaneIn(&gHostImage, tile, ChannelOfPlane(&gHostImage, plane, colorPlanes), gray);
        if (plane == 0 && gFilterRecord->haveMask) CopyMaskIn(&gHostImage, tile);
    }
    return true;
}

}  // namespace

int ColorPlanesOfHost() {
    if (gFilterRecord->inLayerPlanes != 0) return gFilterRecord->inLayerPlanes;
    return IsGrayMode(gFilterRecord->imageMode) ? 1 : 3;
}

int TransparencyPlanesOfHost() { return gFilterRecord->inTransparencyMask != 0 ? 1 : 0; }

int ChannelOfPlane(const Image *image, int plane, int colorPlanes) {
    if (plane >= colorPlanes) return 3;
    if (image->pixelFormat == PIXELFORMAT_BGRA && plane <= 2) return 2 - plane;
    return plane;
}

bool ReadHostImage() {
    TraceDocumentDescription();
    cmsHPROFILE profile = GetHostImageProfile();
    if (!CheckHostMode(profile)) return false;

    int32_t tileWidth = gFilterRecord->inTileWidth;
    int32_t tileHeight = gFilterRecord->inTileHeight;
    if (tileWidth <= 0 || tileHeight <= 0) tileWidth = tileHeight = 1024;

    const ImageRect filter = FilterRect();
    if (!CreateImage(&gHostImage, filter, filter, uint32_t(gFilterRecord->imageMode), profile,
                     gFilterRecord->haveMask, false))
        return false;
    const ImageSample opaqueBlack{0, 0, 0, kFullFraction, kFullFraction};
    FillImageRect(&gHostImage, opaqueBlack, filter);

    const double width = filter.right - filter.left, height = filter.bottom - filter.top;
    MaximumExtent = int64_t(std::sqrt(width * width + height * height) + 1);

    gFilterRecord->inputRate = 0x10000;
    gFilterRecord->maskRate = 0x10000;
    gFilterRecord->inputPadding = 255;
    gFilterRecord->maskPadding = 255;

    const int colorPlanes = ColorPlanesOfHost();
    const int planes = colorPlanes + TransparencyPlanesOfHost();
    for (int32_t top = filter.top; top < filter.bottom; top += tileHeight) {
        for (int32_t left = filter.left; left < filter.right; left += tileWidth) {
            const ImageRect tile = Intersect({left, top, left + tileWidth, top + tileHeight}, filter);
            if (!ReadTile(tile, planes, colorPlanes)) return false;
        }
    }
    if (gHostImage.bytesPerChannel == 4) ClearNegativeFloats(&gHostImage);
    return true;
}
