#include <algorithm>
#include <cstring>

#include "host/host_image.h"
#include "host/host_progress.h"
#include "host/host_rects.h"
#include "host/plugin_globals.h"
#include "runtime/debug_report.h"

namespace {

constexpr int32_t kWriteTileSize = 2048;

// Copies one channel of the image into the host's output plane, converting samples back.
template <typename Sample, typename Convert>
void CopyPlaneOutAs(const Image *image, const ImageRect &tile, int channel, Convert convert) {
    uint8_t *destination = static_cast<uint8_t *>(gFilterRecord->outData);
    const int32_t rowBytes = gFilterRecord->outRowBytes;
    const int32_t width = tile.right - tile.left;
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        uint8_t *out = destination + int64_t(y - tile.top) * rowBytes;
        const Sample *in = reinterpret_cast<const Sample *>(PixelAddress(image, tile.left, y));
        for (int32_t x = 0; x < width; ++x) {
            const Sample value = convert(in[4 * x + channel]);
            std::memcpy(out + size_t(x) * sizeof(Sample), &value, sizeof(Sample));
        }
    }
}

uint16_t ToHostRange16(uint16_t value) { return value == 0xFFFF ? 0x8000 : uint16_t(value >> 1); }

void CopyPlaneOut(const Image *image, const ImageRect &tile, int channel) {
    switch (image->bytesPerChannel) {
        case 1: CopyPlaneOutAs<uint8_t>(image, tile, channel, [](uint8_t v) { return v; }); break;
        case 2: CopyPlaneOutAs<uint16_t>(image, tile, channel, ToHostRange16); break;
        default: CopyPlaneOutAs<float>(image, tile, channel, [](float v) { return v; }); break;
    }
}

// Writes the planes of one tile; false when the host refused.
bool WriteTile(const Image *image, const ImageRect &tile, int planes, int colorPlanes) {
    SetOutRect(tile);
    for (int plane = 0; plane < planes; ++plane) {
        SetMaskRect(EmptyRect());
        gFilterRecord->outLoPlane = gFilterRecord->outHiPlane = int16_t(plane);
        HostError error = gFilterRecord->advanceState();
        if (error != kHostNoErr) {
            SetResultIfNoError(error);
            if (error != kHostUserCanceledErr)
                REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting,
                            "Could not write results back to editor.");
            REPORT_TRACE("Something other than noErr reported by advanceState in "
                         "WriteHostImage(), *gResult set to %d.",
                         CurrentResult());
            return false;
        }
        CopyPlaneOut(image, tile, ChannelOfPlane(image, plane, colorPlanes));
    }
    return true;
}

}  // namespace

bool WriteHostImage(const Image *image) {
    const int colorPlanes = ColorPlanesOfHost();
    const int planes = colorPlanes + TransparencyPlanesOfHost();
    SetInRect(EmptyRect());
    const ImageRect &area = image->imageRect;
    for (int32_t top = area.top; top < area.bottom && CurrentResult() == 0; top += kWriteTileSize) {
        for (int32_t left = area.left; left < area.right && CurrentResult() == 0;
             left += kWriteTileSize) {
            const ImageRect tile{left, top, std::min(left + kWriteTileSize, area.right),
                                 std::min(top + kWriteTileSize, area.bottom)};
            if (!WriteTile(image, tile, planes, colorPlanes)) return false;
            if (!DisplayImageEditorProgressBar(CurrentProgressStep(), CurrentProgressRange())) {
                SetResultIfNoError(kHostUserCanceledErr);
                REPORT_TRACE("User pressed [Cancel] at progress bar in WriteHostImage(), *gResult "
                             "set to %d.",
                             CurrentResult());
                return false;
            }
        }
    }
    return CurrentResult() == 0;
}

void DestroyHostImage() {
    if (CurrentResult() == 0) {
        SetInRect(EmptyRect());
        SetOutRect(EmptyRect());
        SetMaskRect(EmptyRect());
        HostError error = gFilterRecord->advanceState();
        if (error != kHostNoErr) {
            SetResultIfNoError(error);
            REPORT_DEBUG(kTitleUnexpected,
                         "gFilterRecord->advanceState() returned an error during DestroyHostImage.");
        }
    }
    DestroyImage(&gHostImage);
    gHostImage = Image{};
}
