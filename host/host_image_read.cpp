#include <algorithm>
#include <cmath>
#include <cstring>

#include "color/host_profile.h"
#include "host/host_image.h"
#include "host/host_plane_rows.h"
#include "host/host_rects.h"
#include "host/mode_names.h"
#include "host/plugin_globals.h"
#include "runtime/debug_report.h"

namespace {

// Rows of a tile asked for at once. A band's planes, as the host hands them over and as they
// wait for the last one, stay in the processor's cache until its pixels are written; a whole
// tile's would go out to memory and be read back in.
constexpr int32_t kReadBandRows = 64;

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

// Which host plane fills each image channel of a tile. Planes arrive one per call and the
// host may reuse its buffer for the next, so every plane that fills a channel, except the last,
// waits in a tile-sized buffer (at most three planes); the last plane's call then writes whole
// pixels in one pass. A channel no plane fills gets black, or full alpha.
struct TilePlan {
    static constexpr int kNoPlane = -1;
    int planeOfChannel[4] = {kNoPlane, kNoPlane, kNoPlane, kNoPlane};
    int slotOfPlane[4] = {kNoPlane, kNoPlane, kNoPlane, kNoPlane};  // planes 0..3 only
    int waitingPlanes = 0;
    int lastPlane = 0;
};

TilePlan PlanTile(const Image *image, int planes, int colorPlanes) {
    TilePlan plan;
    plan.lastPlane = planes - 1;
    for (int plane = 0; plane < planes; ++plane) {
        const int channel = ChannelOfPlane(image, plane, colorPlanes);
        if (colorPlanes == 1 && plane == 0)
            plan.planeOfChannel[0] = plan.planeOfChannel[1] = plan.planeOfChannel[2] = 0;
        else if (channel < 4)
            plan.planeOfChannel[channel] = plane;  // colour planes past the fourth have no channel
    }
    // Only the transparency plane travels in a channel past its plane number, and it is the
    // last, so every plane that waits is one of the first four.
    for (int channel = 0; channel < 4; ++channel) {
        const int plane = plan.planeOfChannel[channel];
        if (plane == TilePlan::kNoPlane || plane == plan.lastPlane) continue;
        if (plan.slotOfPlane[plane] == TilePlan::kNoPlane) plan.slotOfPlane[plane] = plan.waitingPlanes++;
    }
    return plan;
}

// What the tiles need besides the image: the waiting planes of one tile, one after the other
// (rows as wide as the tile), and rows with the values of channels that no plane fills, in the
// host's encoding (black; full alpha).
struct TileBuffers {
    TrackedBuffer buffer;
    uint8_t *waiting = nullptr;
    size_t waitingPlaneBytes = 0;
    uint8_t *black = nullptr;
    uint8_t *fullAlpha = nullptr;
};

bool CreateTileBuffers(TileBuffers *buffers, int32_t tileWidth, int32_t tileHeight,
                       uint64_t bytesPerChannel, int waitingPlanes) {
    const size_t rowBytes = size_t(tileWidth) * bytesPerChannel;
    buffers->waitingPlaneBytes = rowBytes * size_t(tileHeight);
    const size_t waitingBytes = buffers->waitingPlaneBytes * size_t(waitingPlanes);
    if (int16_t error = ReallocateBuffer(waitingBytes + 2 * rowBytes, &buffers->buffer)) {
        SetResultIfNoError(error);
        return false;
    }
    buffers->waiting = static_cast<uint8_t *>(buffers->buffer.data);
    buffers->black = buffers->waiting + waitingBytes;
    buffers->fullAlpha = buffers->black + rowBytes;
    std::memset(buffers->black, 0, rowBytes);
    for (int32_t x = 0; x < tileWidth; ++x) {
        uint8_t *at = buffers->fullAlpha + size_t(x) * bytesPerChannel;
        switch (bytesPerChannel) {
            case 1: *at = 255; break;
            case 2: { const uint16_t full = 32768; std::memcpy(at, &full, 2); break; }
            default: { const float full = 1.0f; std::memcpy(at, &full, 4); break; }
        }
    }
    return true;
}

// Row y (from the tile's top) of a waiting plane.
uint8_t *WaitingRow(const TileBuffers &buffers, int slot, size_t rowBytes, int32_t y) {
    return buffers.waiting + size_t(slot) * buffers.waitingPlaneBytes + size_t(y) * rowBytes;
}

void KeepWaitingPlane(const ImageRect &tile, uint64_t bytesPerChannel, const TileBuffers &buffers, int slot) {
    const uint8_t *source = static_cast<const uint8_t *>(gFilterRecord->inData);
    const size_t rowBytes = size_t(tile.right - tile.left) * bytesPerChannel;
    for (int32_t y = 0; y < tile.bottom - tile.top; ++y)
        std::memcpy(WaitingRow(buffers, slot, rowBytes, y), source + int64_t(y) * gFilterRecord->inRowBytes,
                    rowBytes);
}

// The last plane's call: every pixel of the tile from the waiting planes, this plane and the
// fill values.
void WriteTilePixels(Image *image, const ImageRect &tile, const TilePlan &plan, const TileBuffers &buffers) {
    const uint8_t *source = static_cast<const uint8_t *>(gFilterRecord->inData);
    const size_t rowBytes = size_t(tile.right - tile.left) * image->bytesPerChannel;
    for (int32_t y = 0; y < tile.bottom - tile.top; ++y) {
        const uint8_t *sources[4];
        for (int channel = 0; channel < 4; ++channel) {
            const int plane = plan.planeOfChannel[channel];
            if (plane == TilePlan::kNoPlane)
                sources[channel] = channel == 3 ? buffers.fullAlpha : buffers.black;
            else if (plane == plan.lastPlane)
                sources[channel] = source + int64_t(y) * gFilterRecord->inRowBytes;
            else
                sources[channel] = WaitingRow(buffers, plan.slotOfPlane[plane], rowBytes, y);
        }
        InterleaveRow(image->bytesPerChannel, sources, PixelAddress(image, tile.left, tile.top + y),
                      tile.right - tile.left);
    }
}

// The selection of the tile, or all selected when the host sends no mask data.
void CopyMaskIn(Image *image, const ImageRect &tile) {
    const uint8_t *source = static_cast<const uint8_t *>(gFilterRecord->maskData);
    const size_t width = size_t(tile.right - tile.left);
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        if (source)
            std::memcpy(MaskAddress(image, tile.left, y),
                        source + int64_t(y - tile.top) * gFilterRecord->maskRowBytes, width);
        else
            std::memset(MaskAddress(image, tile.left, y), 255, width);
    }
}

bool ReadTile(Image *image, const ImageRect &tile, const TilePlan &plan, const TileBuffers &buffers) {
    SetOutRect(EmptyRect());
    SetInRect(tile);
    for (int plane = 0; plane <= plan.lastPlane; ++plane) {
        gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = int16_t(plane);
        SetMaskRect(plane == 0 && gFilterRecord->haveMask ? tile : EmptyRect());
        HostError error = gFilterRecord->advanceState();
        if (error != kHostNoErr) {
            SetResultIfNoError(error);
            REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "Could not read input image.");
            return false;
        }
        if (plane == plan.lastPlane)
            WriteTilePixels(image, tile, plan, buffers);
        else if (plane < 4 && plan.slotOfPlane[plane] != TilePlan::kNoPlane)
            KeepWaitingPlane(tile, image->bytesPerChannel, buffers, plan.slotOfPlane[plane]);
        if (plane == 0 && image->maskPlane.data) CopyMaskIn(image, tile);
    }
    return true;
}

// Every tile of the filter rectangle, rows of tiles from the top, left to right, each row of
// tiles in bands of rows.
bool ReadTiles(Image *image, const ImageRect &filter, int32_t tileWidth, int32_t tileHeight) {
    const int colorPlanes = ColorPlanesOfHost();
    const TilePlan plan = PlanTile(image, colorPlanes + TransparencyPlanesOfHost(), colorPlanes);
    const int32_t bandHeight = std::min(kReadBandRows, tileHeight);
    TileBuffers buffers;
    if (!CreateTileBuffers(&buffers, std::min(tileWidth, filter.right - filter.left),
                           std::min(bandHeight, filter.bottom - filter.top), image->bytesPerChannel,
                           plan.waitingPlanes))
        return false;
    bool read = true;
    for (int32_t tileTop = filter.top; tileTop < filter.bottom && read; tileTop += tileHeight) {
        const int32_t tileBottom = std::min(tileTop + tileHeight, filter.bottom);
        for (int32_t top = tileTop; top < tileBottom && read; top += bandHeight) {
            const int32_t bottom = std::min(top + bandHeight, tileBottom);
            for (int32_t left = filter.left; left < filter.right && read; left += tileWidth) {
                const ImageRect tile = IntersectRects({left, top, left + tileWidth, bottom}, filter);
                read = ReadTile(image, tile, plan, buffers);
            }
        }
    }
    DeallocateBuffer(&buffers.buffer);
    return read;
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

bool ShapeHostImage(Image *image) {
    TraceDocumentDescription();
    cmsHPROFILE profile = GetHostImageProfile();
    if (!CheckHostMode(profile)) return false;
    // The whole document is read, whatever the selection: stars are found and effects painted
    // as on the whole image, and only the writing back is limited to the filter rectangle (the
    // host blends it by the selection). A star just outside the selection still throws its
    // spikes into it, and a selection of empty sky holds no star of its own.
    const ImageRect document = DocumentRect();
    return CreateImage(image, document, document, uint32_t(gFilterRecord->imageMode), profile, false, false);
}

bool ReadHostImagePixels(Image *image) {
    int32_t tileWidth = gFilterRecord->inTileWidth;
    int32_t tileHeight = gFilterRecord->inTileHeight;
    if (tileWidth <= 0 || tileHeight <= 0) tileWidth = tileHeight = 1024;

    gFilterRecord->inputRate = 0x10000;
    gFilterRecord->maskRate = 0x10000;
    gFilterRecord->inputPadding = 255;
    gFilterRecord->maskPadding = 255;

    // The tiles cover the filter rectangle, and each writes whole pixels (black and opaque
    // where no plane fills a channel, float samples as they are), so the image needs no fill
    // beforehand.
    return ReadTiles(image, image->imageRect, tileWidth, tileHeight);
}

bool ReadHostImage(Image *image) { return ShapeHostImage(image) && ReadHostImagePixels(image); }
