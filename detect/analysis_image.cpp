// Building the analysis images from the host image: reduced (coarse pass) or full size (fine
// pass), in the working colour space, as linear 24-bit channels with a mask byte.
#include "detect/analysis_image.h"

#include "color/color_convert.h"
#include "color/color_management.h"
#include "host/plugin_globals.h"
#include "image/image_scaling.h"

namespace {

constexpr int16_t kOutOfMemory = -108;

bool IsGrayMode(uint32_t mode) {
    return mode == IMAGEMODE_GRAY8 || mode == IMAGEMODE_GRAY16 || mode == IMAGEMODE_GRAY32F;
}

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
    SetResultIfNoError(kOutOfMemory);
    return false;
}

// The source over rect in its own sample format, converted to the analysis profile: reduced
// first with the fast interleaved paths and then converted in place, or copied with
// conversion when rect is the source's own.
bool MakeConvertedCopy(const Image *source, const ImageRect &rect, cmsHPROFILE profile, Image *copy,
                       const std::atomic<bool> *abort) {
    if (SameRect(rect, source->imageRect)) {
        return CreateOrReport(copy, rect, source->mode, profile) &&
               CopyTileWithColorConversion(source, rect, copy, rect);
    }
    return CreateOrReport(copy, rect, source->mode, source->profile) &&
           ResampleImage(source, copy, abort) && ConvertColorOf(copy, profile, true);
}

// Folds transparency into the mask so that one byte answers "selected" and "eligible".
void FoldAlphaIntoMask(AnalysisImage *analysis) {
    const ImageRect &r = analysis->rect;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint32_t *p = analysis->Pixel(r.left, y);
        uint8_t *mask = MaskAddress(&analysis->image, r.left, y);
        for (int32_t x = r.left; x < r.right; ++x, p += 4, ++mask)
            if (p[3] == 0) *mask = 0;
    }
}

}  // namespace

bool MakeAnalysisImage(const Image *source, const ImageRect &rect, AnalysisImage *analysis,
                       const std::atomic<bool> *abort) {
    analysis->rect = rect;
    if (!CreateOrReport(&analysis->image, rect, IMAGEMODE_LINEAR_RGBA32, nullptr)) return false;

    const cmsHPROFILE profile = AnalysisProfile(source);
    if (profile == nullptr) {
        if (!ResampleImage(source, &analysis->image, abort)) return false;
    } else {
        Image converted;
        const bool filled = MakeConvertedCopy(source, rect, profile, &converted, abort) &&
                            ResampleImage(&converted, &analysis->image, abort);
        DestroyImage(&converted);
        if (!filled) return false;
    }
    FoldAlphaIntoMask(analysis);
    return true;
}

void ReleaseAnalysisImage(AnalysisImage *analysis) {
    DestroyImage(&analysis->image);
    analysis->rect = {};
}
