#include <algorithm>
#include <cstring>
#include <vector>

#include "host/host_image.h"
#include "host/host_plane_rows.h"
#include "host/host_progress.h"
#include "host/host_rects.h"
#include "host/plugin_globals.h"
#include "runtime/debug_report.h"

namespace {

// The image goes back in tiles of 2048 columns, 32 rows at a time: a tile's pixels and planes
// then stay in the processor's cache between the split and the host's reading of the planes.
constexpr int32_t kWriteTileWidth = 2048;
constexpr int32_t kWriteTileRows = 32;

// Every plane of a tile wants one channel of the same pixels. The tile's first plane call splits
// the pixels once: its own channel goes straight into the host's buffer, and every channel that
// a later plane of the tile wants waits in a slot of a tile-sized buffer, from which the later
// calls copy it.
struct TileChannels {
    static constexpr int kNone = -1;
    std::vector<int> channelOfPlane;  // kNone for a colour plane past the fourth channel
    int slotOfChannel[4] = {kNone, kNone, kNone, kNone};
    TrackedBuffer waiting;
    size_t slotBytes = 0;
};

bool PlanTileChannels(TileChannels *channels, const Image *image, int planes, int colorPlanes) {
    int slots = 0;
    for (int plane = 0; plane < planes; ++plane) {
        const int channel = ChannelOfPlane(image, plane, colorPlanes);
        channels->channelOfPlane.push_back(channel < 4 ? channel : TileChannels::kNone);
        if (plane > 0 && channel < 4 && channels->slotOfChannel[channel] == TileChannels::kNone)
            channels->slotOfChannel[channel] = slots++;
    }
    const ImageRect &area = image->imageRect;
    channels->slotBytes = size_t(std::min(kWriteTileWidth, area.right - area.left)) *
                          size_t(std::min(kWriteTileRows, area.bottom - area.top)) * image->bytesPerChannel;
    if (int16_t error = ReallocateBuffer(channels->slotBytes * size_t(slots), &channels->waiting)) {
        SetResultIfNoError(error);
        return false;
    }
    return true;
}

uint8_t *SlotRow(const TileChannels &channels, int channel, size_t rowBytes, int32_t row) {
    return static_cast<uint8_t *>(channels.waiting.data) +
           size_t(channels.slotOfChannel[channel]) * channels.slotBytes + size_t(row) * rowBytes;
}

void SplitTile(const Image *image, const ImageRect &tile, const TileChannels &channels) {
    const int ownChannel = channels.channelOfPlane[0];
    const size_t rowBytes = size_t(tile.right - tile.left) * image->bytesPerChannel;
    uint8_t *destination = static_cast<uint8_t *>(gFilterRecord->outData);
    for (int32_t row = 0; row < tile.bottom - tile.top; ++row) {
        uint8_t *out = destination + int64_t(row) * gFilterRecord->outRowBytes;
        uint8_t *planes[4];
        for (int channel = 0; channel < 4; ++channel)
            planes[channel] = channels.slotOfChannel[channel] == TileChannels::kNone
                                  ? nullptr
                                  : SlotRow(channels, channel, rowBytes, row);
        if (ownChannel == TileChannels::kNone)
            std::memset(out, 0, rowBytes);
        else if (!planes[ownChannel])
            planes[ownChannel] = out;
        const uint8_t *pixels = PixelAddress(image, tile.left, tile.top + row);
        SplitChannelsRow(image->bytesPerChannel, pixels, planes, tile.right - tile.left);
        if (ownChannel != TileChannels::kNone && planes[ownChannel] != out)
            std::memcpy(out, planes[ownChannel], rowBytes);
    }
}

void CopyWaitingChannel(const Image *image, const ImageRect &tile, const TileChannels &channels, int channel) {
    const size_t rowBytes = size_t(tile.right - tile.left) * image->bytesPerChannel;
    uint8_t *destination = static_cast<uint8_t *>(gFilterRecord->outData);
    for (int32_t row = 0; row < tile.bottom - tile.top; ++row) {
        uint8_t *out = destination + int64_t(row) * gFilterRecord->outRowBytes;
        if (channel == TileChannels::kNone)
            std::memset(out, 0, rowBytes);
        else
            std::memcpy(out, SlotRow(channels, channel, rowBytes, row), rowBytes);
    }
}

// Writes the planes of one tile; false when the host refused.
bool WriteTile(const Image *image, const ImageRect &tile, const TileChannels &channels) {
    SetOutRect(tile);
    const int planes = int(channels.channelOfPlane.size());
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
        if (plane == 0)
            SplitTile(image, tile, channels);
        else
            CopyWaitingChannel(image, tile, channels, channels.channelOfPlane[size_t(plane)]);
    }
    return true;
}

// Every tile of the filter rectangle, rows of tiles from the top, left to right, with progress
// and cancel.
bool WriteTiles(const Image *image, const TileChannels &channels) {
    const ImageRect area = IntersectRects(FilterRect(), image->imageRect);
    for (int32_t top = area.top; top < area.bottom && CurrentResult() == 0; top += kWriteTileRows) {
        for (int32_t left = area.left; left < area.right && CurrentResult() == 0;
             left += kWriteTileWidth) {
            const ImageRect tile{left, top, std::min(left + kWriteTileWidth, area.right),
                                 std::min(top + kWriteTileRows, area.bottom)};
            if (!WriteTile(image, tile, channels)) return false;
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

}  // namespace

bool WriteHostImage(const Image *image) {
    const int colorPlanes = ColorPlanesOfHost();
    const int planes = colorPlanes + TransparencyPlanesOfHost();
    SetInRect(EmptyRect());
    TileChannels channels;
    bool written = PlanTileChannels(&channels, image, planes, colorPlanes) && WriteTiles(image, channels);
    DeallocateBuffer(&channels.waiting);
    return written;
}

void DestroyHostImage(Image *image) {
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
    DestroyImage(image);
    *image = Image{};
}
