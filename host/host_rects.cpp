/*
 * Reads and sets the filter record's rectangles. Each call checks whether the host uses 32-bit
 * coordinates and then uses either the large-document rectangles or the 16-bit ones.
 */
#include "host/host_rects.h"

#include "host/plugin_globals.h"

namespace {

// Host rectangles order their fields top, left, bottom, right, while ImageRect uses left, top,
// right, bottom.
HostRect32 ToHost32(const ImageRect &rect) { return {rect.top, rect.left, rect.bottom, rect.right}; }

HostRect16 ToHost16(const ImageRect &rect) {
    return {int16_t(rect.top), int16_t(rect.left), int16_t(rect.bottom), int16_t(rect.right)};
}

}  // namespace

// False when the host supplies no large-document data.
bool UsingBigDocument() {
    return gFilterRecord->bigDocumentData &&
           gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates;
}

ImageRect FilterRect() {
    if (UsingBigDocument()) {
        const HostRect32 &r = gFilterRecord->bigDocumentData->filterRect32;
        return {r.left, r.top, r.right, r.bottom};
    }
    const HostRect16 &r = gFilterRecord->filterRect;
    return {r.left, r.top, r.right, r.bottom};
}

ImageRect DocumentRect() {
    const DocumentDescription *document = gFilterRecord->documentInfo;
    // A missing description, or a non-positive width or height, falls back to the filter
    // rectangle.
    if (!document || document->width <= 0 || document->height <= 0) return FilterRect();
    return {0, 0, document->width, document->height};
}

void SetInRect(const ImageRect &rect) {
    if (UsingBigDocument())
        gFilterRecord->bigDocumentData->inRect32 = ToHost32(rect);
    else
        gFilterRecord->inRect = ToHost16(rect);
}

void SetOutRect(const ImageRect &rect) {
    if (UsingBigDocument())
        gFilterRecord->bigDocumentData->outRect32 = ToHost32(rect);
    else
        gFilterRecord->outRect = ToHost16(rect);
}

void SetMaskRect(const ImageRect &rect) {
    if (UsingBigDocument())
        gFilterRecord->bigDocumentData->maskRect32 = ToHost32(rect);
    else
        gFilterRecord->maskRect = ToHost16(rect);
}

ImageRect EmptyRect() { return {0, 0, 0, 0}; }
