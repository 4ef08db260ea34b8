// The row loops of colour conversion and the runner that hands strips to worker threads.
// Every loop stops as soon as *gResult says an error happened elsewhere.
#include "color/color_strips.h"

#include <algorithm>
#include <cstring>

#include "color/transform_cache.h"
#include "runtime/debug_report.h"
#include "runtime/parallel_rows.h"
#include "runtime/run_status.h"

namespace {

int64_t RowsOf(const ImageRect &rect) { return int64_t(rect.bottom) - rect.top; }
int64_t ColumnsOf(const ImageRect &rect) { return int64_t(rect.right) - rect.left; }

// A gray row through the transform's code table: the gray channel of each pixel (of four
// channels) becomes the word the transform writes for it; the other channels stay as they are,
// as the transform leaves them. `in` may be `out`.
template <typename Code>
void MapGrayRow(const uint16_t *table, const uint8_t *in, uint8_t *out, cmsUInt32Number width) {
    for (cmsUInt32Number x = 0; x < width; ++x) {
        Code code;
        std::memcpy(&code, in + size_t(x) * 4 * sizeof(Code), sizeof(Code));
        const Code mapped = Code(table[code]);
        std::memcpy(out + size_t(x) * 4 * sizeof(Code), &mapped, sizeof(Code));
    }
}

// One row through the transform, or through its code table when it has one: a gray frame of
// 8 or 16 bits then costs a table look-up a pixel instead of the transform's pipeline.
void TransformRow(cmsHTRANSFORM transform, const uint16_t *grayCodes, uint64_t bytesPerChannel,
                  const uint8_t *in, uint8_t *out, cmsUInt32Number width) {
    if (grayCodes == nullptr)
        cmsDoTransform(transform, in, out, width);
    else if (bytesPerChannel == 1)
        MapGrayRow<uint8_t>(grayCodes, in, out, width);
    else
        MapGrayRow<uint16_t>(grayCodes, in, out, width);
}

void ConvertRowsInPlace(Image *image, const ImageRect &rect, cmsHTRANSFORM transform) {
    const cmsUInt32Number width = cmsUInt32Number(ColumnsOf(rect));
    const uint16_t *grayCodes = GrayCodeTable(transform);
    for (int32_t y = rect.top; y < rect.bottom && CurrentResult() == 0; ++y) {
        uint8_t *row = PixelAddress(image, rect.left, y);
        TransformRow(transform, grayCodes, image->bytesPerChannel, row, row, width);
    }
    if (image->bytesPerChannel == 4) ClearNegativeColorFloats(image, rect);
}

void ConvertRowsBetween(const ColorStripArguments &strip, cmsHTRANSFORM transform) {
    const cmsUInt32Number width = cmsUInt32Number(ColumnsOf(strip.sourceRect));
    const uint16_t *grayCodes = GrayCodeTable(transform);
    for (int64_t row = 0; row < RowsOf(strip.sourceRect) && CurrentResult() == 0; ++row) {
        const uint8_t *in = PixelAddress(strip.source, strip.sourceRect.left,
                                         int32_t(strip.sourceRect.top + row));
        uint8_t *out = PixelAddress(strip.destination, strip.destinationRect.left,
                                    int32_t(strip.destinationRect.top + row));
        TransformRow(transform, grayCodes, strip.source->bytesPerChannel, in, out, width);
    }
    if (strip.destination->bytesPerChannel == 4)
        ClearNegativeColorFloats(strip.destination, strip.destinationRect);
}

void ReportOutOfRam(const ColorStripCaller &caller) {
    if (CurrentResult() == kHostMemFullErr)
        REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "%s", caller.outOfRamText);
}

// The region's arguments narrowed to the band's source rows and the same rows of the
// destination.
ColorStripArguments StripOf(const ColorStripArguments &region, const RowBand &band) {
    const int64_t offset = band.top - region.sourceRect.top;
    const int64_t rows = band.bottom - band.top;
    ColorStripArguments strip = region;
    strip.sourceRect.top = int32_t(band.top);
    strip.sourceRect.bottom = int32_t(band.bottom);
    strip.destinationRect.top = int32_t(region.destinationRect.top + offset);
    strip.destinationRect.bottom = int32_t(region.destinationRect.top + offset + rows);
    return strip;
}

}  // namespace

void ClearNegativeColorFloats(Image *image, const ImageRect &rect) {
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        auto *pixel = reinterpret_cast<float *>(PixelAddress(image, rect.left, y));
        for (int64_t x = 0; x < ColumnsOf(rect); ++x, pixel += 4)
            for (int channel = 0; channel < 3; ++channel)
                if (pixel[channel] < 0.0f) pixel[channel] = 0.0f;
    }
}

uint32_t ConvertColorStripTask(void *arguments) {
    const auto *strip = static_cast<const ColorStripArguments *>(arguments);
    ConvertRowsInPlace(strip->destination, strip->destinationRect, strip->transform);
    return 0;
}

uint32_t CopyTileStripTask(void *arguments) {
    const auto *strip = static_cast<const ColorStripArguments *>(arguments);
    cmsHTRANSFORM transform = strip->transform;
    if (transform == nullptr)
        transform = GetColorTransform(strip->source->profile, GetImageColorTransform(strip->source),
                                      strip->destination->profile,
                                      GetImageColorTransform(strip->destination));
    if (transform == nullptr) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("Couldn't create color transform in CopyTileWithColorConversion(), *gResult "
                     "set to %d.",
                     CurrentResult());
        return 0;
    }
    ConvertRowsBetween(*strip, transform);
    if (CurrentResult() != 0) return 0;
    CopyImageAlpha(strip->source, strip->destination, strip->sourceRect.left, strip->sourceRect.top,
                   strip->destinationRect);
    if (strip->destination->maskPlane.data != nullptr)
        CopyImageMask(strip->source, strip->sourceRect, strip->destination, strip->destinationRect);
    return 0;
}

bool RunColorStrips(const ColorStripArguments &region, ThreadTask task, uint64_t strips,
                    const ColorStripCaller &caller) {
    strips = std::clamp<uint64_t>(strips, 1, kMaxColorConversionBands);
    const auto runStrip = [&](const RowBandTask &band) {
        ColorStripArguments strip = StripOf(region, band.rows);
        task(&strip);
    };
    // Whatever started is waited for, even after a failed start.
    if (ParallelRows(region.sourceRect.top, region.sourceRect.bottom, runStrip,
                     {.maxBands = strips}) != StepOutcome::Done) {
        if (SetResultIfNoError(kHostInternalErr))
            REPORT_TRACE("WaitForMultipleThreads failed in %s(), *gResult set to %d.",
                         caller.name, CurrentResult());
    }
    ReportOutOfRam(caller);
    return CurrentResult() == 0;
}
