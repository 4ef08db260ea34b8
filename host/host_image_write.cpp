#include <algorithm>

#include "host/host_image.h"
#include "host/host_plane_rows.h"
#include "host/host_progress.h"
#include "host/host_rects.h"
#include "host/plugin_globals.h"
#include "runtime/debug_report.h"

namespace {

constexpr int32_t kWriteTileSize = 2048;

// Copies one channel of the image into the host's output plane, converting samples back.
void CopyPlaneOut(const Image *image, const ImageRect &tile, int channel) {
    uint8_t *destination = static_cast<uint8_t *>(gFilterRecord->outData);
    for (int32_t y = tile.top; y < tile.bottom; ++y)
        ExtractChannelRow(image->bytesPerChannel, PixelAddress(image, tile.left, y), channel,
                          destination + int64_t(y - tile.top) * gFilterRecord->outRowBytes,
                          tile.right - tile.left);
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
