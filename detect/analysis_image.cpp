// Building the analysis images from the host image: reduced (coarse pass) or full size (fine
// pass), in the working colour space. Where the conversion would leave the codes as they are
// (a source already in the working space), it is left out: the full-size image then reads the
// source's own buffer. Otherwise the full-size image is converted in bands of rows, so that
// only one band of converted pixels a thread exists besides the analysis image.
#include "detect/analysis_image.h"

#include <algorithm>
#include <vector>

#include "color/color_convert.h"
#include "color/color_management.h"
#include "color/color_strips.h"
#include "color/transform_cache.h"
#include "detect/analysis_storage.h"
#include "detect/conversion_probe.h"
#include "detect/peak_scan.h"
#include "image/image_scaling.h"
#include "runtime/parallel_rows.h"
#include "runtime/run_status.h"

namespace {

// Rows converted at a time: a few MB of a 6000-pixel row.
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

// One band's rows of the analysis image, stored from `from` (the same rows), converted first
// through `transform` into a band image like `model` when there is one.
struct FillBand {
    const Image *from;
    cmsHTRANSFORM transform;
    const Image *model;
    AnalysisImage *analysis;
    int32_t top, bottom;
    const std::atomic<bool> *abort;
    SourceRowsSurvey *survey;  // null: none to fill in
};

void RaisePeak(std::atomic<uint32_t> &peak, uint32_t value) {
    uint32_t seen = peak.load(std::memory_order_relaxed);
    while (seen < value && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// The survey's share of `rows` source rows from `top`, read before they are stored.
void SurveyRows(const FillBand &band, int32_t top, int32_t rows) {
    if (!band.survey) return;
    const ImageRect &r = band.from->imageRect;
    uint32_t peak = band.survey->peak.load(std::memory_order_relaxed);
    for (int32_t y = top; y < top + rows; ++y) peak = PeakOfRow(band.from, y, r.left, r.right, peak);
    RaisePeak(band.survey->peak, peak);
    if (band.survey->rowsDone) band.survey->rowsDone->fetch_add(rows, std::memory_order_relaxed);
}

// Each source row is surveyed just before it is stored, while in the cache.
void StoreRowsOf(const FillBand &band) {
    SourceRowVisitor survey;
    if (band.survey) survey = [&band](int32_t y) { SurveyRows(band, y, 1); };
    for (int32_t top = band.top; top < band.bottom; top += kBandRows) {
        if (Aborted(band.abort) || CurrentResult() != 0) return;
        const int32_t rows = std::min(kBandRows, band.bottom - top);
        StoreAnalysisRows(*band.from, top, top, rows, band.analysis, survey);
    }
}

void ConvertAndStoreRowsOf(const FillBand &band) {
    const ImageRect &r = band.from->imageRect;
    Image converted;
    const ImageRect bandRect{r.left, 0, r.right, std::min(kBandRows, band.bottom - band.top)};
    if (!CreateOrReport(&converted, bandRect, band.model->mode, band.model->profile)) {
        DestroyImage(&converted);
        return;
    }
    for (int32_t top = band.top; top < band.bottom; top += kBandRows) {
        if (Aborted(band.abort) || CurrentResult() != 0) break;
        const int32_t rows = std::min(kBandRows, band.bottom - top);
        SurveyRows(band, top, rows);
        ColorStripArguments strip{band.from, {r.left, top, r.right, top + rows}, &converted,
                                  {r.left, 0, r.right, rows}, band.transform};
        CopyTileStripTask(&strip);
        if (CurrentResult() != 0) break;
        StoreAnalysisRows(converted, 0, top, rows, band.analysis);
    }
    DestroyImage(&converted);
}

// Fills every row of the analysis image from `from` (the image over the same rows), one band
// per worker; converting through `transform` into images like `model` when it is given.
bool FillInBands(const Image *from, cmsHTRANSFORM transform, const Image *model,
                 AnalysisImage *analysis, const std::atomic<bool> *abort, SourceRowsSurvey *survey = nullptr) {
    const ImageRect &r = analysis->rect;
    const auto fill = [&](const RowBandTask &task) {
        const FillBand band{from, transform, model, analysis, int32_t(task.rows.top),
                            int32_t(task.rows.bottom), abort, survey};
        if (model) ConvertAndStoreRowsOf(band);
        else StoreRowsOf(band);
    };
    if (ParallelRows(r.top, r.bottom, fill) != StepOutcome::Done) SetResultIfNoError(kHostInternalErr);
    return CurrentResult() == 0 && !Aborted(abort);
}

// Full size: the source's own codes when converting would keep them, else band after band of
// rows converted into band images in the source's format and stored.
bool StoreFullSize(const Image *source, cmsHPROFILE profile, AnalysisImage *analysis,
                   const std::atomic<bool> *abort, SourceRowsSurvey *survey) {
    if (profile == nullptr) {
        if (CanReadSourcePixels(*source))
            return ReadSourcePixels(*source, *source, analysis) &&
                   FillInBands(source, nullptr, nullptr, analysis, abort, survey);
        return AllocateAnalysisStorage(*source, source->imageRect, analysis) &&
               FillInBands(source, nullptr, nullptr, analysis, abort, survey);
    }
    // A source already in the analysis space (a float or gray one the host gave no profile of
    // its own) is stored as it is: the conversion would only round its values.
    if (!analysis->referencePaths && !CanReadSourcePixels(*source) && ProfilesMatch(source->profile, profile))
        return AllocateAnalysisStorage(*source, source->imageRect, analysis) &&
               FillInBands(source, nullptr, nullptr, analysis, abort, survey);
    // One pixel of the converted image: its layout, profile and decode tables.
    Image model;
    if (!CreateOrReport(&model, {0, 0, 1, 1}, source->mode, profile)) {
        DestroyImage(&model);
        return false;
    }
    const cmsHTRANSFORM transform = GetColorTransform(
        source->profile, GetImageColorTransform(source), profile, GetImageColorTransform(&model));
    bool filled;
    if (CanReadSourcePixels(*source) && ConversionKeepsCodes(transform, *source, model))
        filled = ReadSourcePixels(*source, model, analysis) &&
                 FillInBands(source, nullptr, nullptr, analysis, abort, survey);
    else
        filled = AllocateAnalysisStorage(model, source->imageRect, analysis) &&
                 FillInBands(source, transform, &model, analysis, abort, survey);
    DestroyImage(&model);
    return filled;
}

// The reduced image taken into the working space in place; only its profile (and with it its
// decode tables) changes where the conversion would keep every code.
bool ConvertReduced(Image *reduced, cmsHPROFILE profile) {
    const uint32_t format = GetImageColorTransform(reduced);
    const cmsHTRANSFORM transform = GetColorTransform(reduced->profile, format, profile, format);
    if (ConversionKeepsCodes(transform, *reduced, *reduced))
        return SetImageProfile(reduced, profile, reduced->edgeClamped);
    return ConvertColorOf(reduced, profile, true);
}

// Reduced: the source reduced in its own format (the interleaved fast paths), converted in
// place, then stored; without colour management, reduced straight to linear words.
bool StoreReduced(const Image *source, const ImageRect &rect, cmsHPROFILE profile,
                  AnalysisImage *analysis, const std::atomic<bool> *abort) {
    Image reduced;
    bool filled;
    // Without a conversion to run, a float source is reduced straight to linear words too: its
    // values are decoded once, not decoded, encoded and decoded again.
    const bool asItIs = profile != nullptr && !analysis->referencePaths && !CanReadSourcePixels(*source) &&
                        ProfilesMatch(source->profile, profile);
    if (profile == nullptr || asItIs) {
        filled = CreateOrReport(&reduced, rect, IMAGEMODE_LINEAR_RGBA32, nullptr) &&
                 ResampleImage(source, &reduced, abort);
    } else {
        filled = CreateOrReport(&reduced, rect, source->mode, source->profile) &&
                 ResampleImage(source, &reduced, abort) && ConvertReduced(&reduced, profile);
    }
    filled = filled && AllocateAnalysisStorage(reduced, rect, analysis) &&
             FillInBands(&reduced, nullptr, nullptr, analysis, abort);
    DestroyImage(&reduced);
    return filled;
}

}  // namespace

bool MakeAnalysisImage(const Image *source, const ImageRect &rect, AnalysisImage *analysis,
                       const std::atomic<bool> *abort, SourceRowsSurvey *survey) {
    const cmsHPROFILE profile = AnalysisProfile(source);
    if (!SameRect(rect, source->imageRect)) return StoreReduced(source, rect, profile, analysis, abort);
    return StoreFullSize(source, profile, analysis, abort, survey);
}

void ReleaseAnalysisImage(AnalysisImage *analysis) { ReleaseAnalysisStorage(analysis); }
