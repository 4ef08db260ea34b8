// Building the analysis images from the host image: reduced (coarse pass) or full size (fine
// pass), in the working colour space. The full-size image is converted in bands of rows, so
// that only one band of converted pixels exists besides the analysis image.
#include "detect/analysis_image.h"

#include <algorithm>

#include "color/color_convert.h"
#include "color/color_management.h"
#include "detect/analysis_storage.h"
#include "image/image_scaling.h"
#include "runtime/run_status.h"

namespace {

// Rows converted at a time: a few MB of a 6000-pixel row, still many rows for the strip threads.
constexpr int32_t kBandRows = 64;

bool IsGrayMode(uint32_t mode) {
    return mode == IMAGEMODE_GRAY8 || mode == IMAGEMODE_GRAY16 || mode == IMAGEMODE_GRAY32F;
}

bool Aborted(const std::atomic<bool> *abort) { return abort && abort->load(std::memory_order_relaxed); }

// The space the analysis measures in; null while colour management is not set up (the source
// is then analysed as it is).
cmsHPROFILE AnalysisProfile(const Image *source) {
    return IsGrayMode(source->mode) ? GetGrayWorkingProfile() : GetWorkingProfile();
}

bool SameRect(const ImageRect &a, const ImageRect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool CreateOrReport(Image *image, const ImageRect &rect, uint32_t mode, cmsHPROFILE profile) {
    if (CreateImage(image, rect, rect, mode, profile, true, false)) return true;
    SetResultIfNoError(kHostMemFullErr);
    return false;
}

bool StoreWholeImage(const Image &from, const ImageRect &rect, AnalysisImage *analysis) {
    if (!AllocateAnalysisStorage(from, rect, analysis)) return false;
    StoreAnalysisRows(from, rect.top, rect.top, rect.bottom - rect.top, analysis);
    return true;
}

// Full size without colour management: the source's own pixels.
bool StoreSource(const Image *source, AnalysisImage *analysis) {
    return StoreWholeImage(*source, source->imageRect, analysis);
}

// Full size: band after band of rows converted into one band image in the source's format, each
// stored before the next is converted.
bool StoreConvertedInBands(const Image *source, cmsHPROFILE profile, AnalysisImage *analysis,
                           const std::atomic<bool> *abort) {
    const ImageRect &r = source->imageRect;
    Image band;
    const ImageRect bandRect{r.left, 0, r.right, std::min(kBandRows, r.bottom - r.top)};
    bool filled = CreateOrReport(&band, bandRect, source->mode, profile) &&
                  AllocateAnalysisStorage(band, r, analysis);
    for (int32_t top = r.top; filled && top < r.bottom; top += kBandRows) {
        if (Aborted(abort)) {
            filled = false;
            break;
        }
        const int32_t rows = std::min(kBandRows, r.bottom - top);
        filled = CopyTileWithColorConversion(source, {r.left, top, r.right, top + rows}, &band,
                                             {r.left, 0, r.right, rows});
        if (filled) StoreAnalysisRows(band, 0, top, rows, analysis);
    }
    DestroyImage(&band);
    return filled;
}

// Reduced: the source reduced in its own format (the interleaved fast paths), converted in
// place, then stored; without colour management, reduced straight to linear words.
bool StoreReduced(const Image *source, const ImageRect &rect, cmsHPROFILE profile,
                  AnalysisImage *analysis, const std::atomic<bool> *abort) {
    Image reduced;
    bool filled;
    if (profile == nullptr) {
        filled = CreateOrReport(&reduced, rect, IMAGEMODE_LINEAR_RGBA32, nullptr) &&
                 ResampleImage(source, &reduced, abort);
    } else {
        filled = CreateOrReport(&reduced, rect, source->mode, source->profile) &&
                 ResampleImage(source, &reduced, abort) && ConvertColorOf(&reduced, profile, true);
    }
    filled = filled && StoreWholeImage(reduced, rect, analysis);
    DestroyImage(&reduced);
    return filled;
}

}  // namespace

bool MakeAnalysisImage(const Image *source, const ImageRect &rect, AnalysisImage *analysis,
                       const std::atomic<bool> *abort) {
    const cmsHPROFILE profile = AnalysisProfile(source);
    if (!SameRect(rect, source->imageRect)) return StoreReduced(source, rect, profile, analysis, abort);
    if (profile == nullptr) return StoreSource(source, analysis);
    return StoreConvertedInBands(source, profile, analysis, abort);
}

void ReleaseAnalysisImage(AnalysisImage *analysis) { ReleaseAnalysisStorage(analysis); }
