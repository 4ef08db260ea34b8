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

// Copies one host plane of a tile into a channel of the image, converting samples; a gray
// plane goes into all three colour channels.
template <typename Sample, typename Convert>
void CopyPlaneInAs(Image *image, const ImageRect &tile, int channel, bool gray, Convert convert) {
    const uint8_t *source = static_cast<const uint8_t *>(gFilterRecord->inData);
    const int32_t rowBytes = gFilterRecord->inRowBytes;
    const int32_t width = tile.right - tile.left;
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        const uint8_t *in = source + int64_t(y - tile.top) * rowBytes;
        Sample *out = reinterpret_cast<Sample *>(PixelAddress(image, tile.left, y));
        for (int32_t x = 0; x < width; ++x, out += 4) {
            Sample value;
            std::memcpy(&value, in + size_t(x) * sizeof(Sample), sizeof(Sample));
            value = convert(value);
            if (gray)
                out[0] = out[1] = out[2] = value;
            else
                out[channel] = value;
        }
    }
}

// Host 16-bit samples run 0..32768; 32768 stands for full scale.
uint16_t FromHostRange16(uint16_t value) { return (value & 0x8000) ? 0xFFFF : uint16_t(value << 1); }

void CopyPlaneIn(Image *image, const ImageRect &tile, int channel, bool gray) {
    switch (image->bytesPerChannel) {
        case 1: CopyPlaneInAs<uint8_t>(image, tile, channel, gray, [](uint8_t v) { return v; }); break;
        case 2: CopyPlaneInAs<uint16_t>(image, tile, channel, gray, FromHostRange16); break;
        default: CopyPlaneInAs<float>(image, tile, channel, gray, [](float v) { return v; }); break;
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
