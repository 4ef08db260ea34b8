// Whole-image and tile conversions. With more than one worker the rows are split into at most
// eight strips that run the same cached transform at once (transforms are made without the
// library's colour cache, so concurrent runs share no mutable state).
#include "color/color_convert.h"

#include <algorithm>

#include "color/color_strips.h"
#include "color/transform_cache.h"
#include "runtime/debug_report.h"
#include "runtime/run_status.h"

namespace {

const ColorStripCaller kConvertColorOfCaller{
    "ConvertColorOf", "Out of RAM.  Color management peration could not be completed."};
const ColorStripCaller kCopyTileCaller{
    "CopyTileWithColorConversion", "Out of RAM.  Color-management operation could not be completed."};

ImageRect Offset(const ImageRect &r, int32_t dx, int32_t dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace

bool ConvertColorOf(Image *image, cmsHPROFILE target, bool threaded) {
    const uint32_t format = GetImageColorTransform(image);
    cmsHTRANSFORM transform = GetColorTransform(image->profile, format, target, format);
    if (transform == nullptr) {
        REPORT_DEBUG(kTitleUnexpected,
                     "ConvertColorOf() - NULL color transform, no transform performed.");
        return false;
    }

    ColorStripArguments whole{image, image->imageRect, image, image->imageRect, transform};
    const uint32_t workers = threaded ? GetWorkerThreadCount() : 1;
    bool converted;
    if (workers > 1) {
        converted = RunColorStrips(whole, ConvertColorStripTask, workers, kConvertColorOfCaller);
    } else {
        ConvertColorStripTask(&whole);
        converted = true;
    }

    if (CurrentResult() != 0 || !converted) return false;
    return SetImageProfile(image, target, image->edgeClamped);
}

bool CopyTileWithColorConversion(const Image *source, const ImageRect &sourceRect,
                                 Image *destination, const ImageRect &destinationRect) {
    // Clip in source coordinates, then in destination coordinates, keeping both in step.
    const int32_t dx = destinationRect.left - sourceRect.left;
    const int32_t dy = destinationRect.top - sourceRect.top;
    const ImageRect from = IntersectRects(sourceRect, source->imageRect);
    const ImageRect to = IntersectRects(IntersectRects(Offset(from, dx, dy), destination->imageRect),
                                      destinationRect);
    if (IsEmptyRect(to)) return true;

    ColorStripArguments region{source, Offset(to, -dx, -dy), destination, to, nullptr};
    const uint32_t workers = GetWorkerThreadCount();
    if (workers < 2) {
        CopyTileStripTask(&region);
        return CurrentResult() == 0;
    }
    RunColorStrips(region, CopyTileStripTask, workers, kCopyTileCaller);
    return CurrentResult() == 0;
}
