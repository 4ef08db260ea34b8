// Building the analysis images from the host image.
#include "detect/analysis_image.h"

#include "host/plugin_globals.h"
#include "image/image_scaling.h"

namespace {

constexpr int16_t kOutOfMemory = -108;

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
    if (!CreateImage(&analysis->image, rect, rect, IMAGEMODE_LINEAR_RGBA32, nullptr, true, false)) {
        SetResultIfNoError(kOutOfMemory);
        return false;
    }
    if (!ResampleImage(source, &analysis->image, abort)) return false;
    FoldAlphaIntoMask(analysis);
    return true;
}

void ReleaseAnalysisImage(AnalysisImage *analysis) {
    DestroyImage(&analysis->image);
    analysis->rect = {};
}
