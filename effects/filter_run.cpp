/*
 * Derives a filter run's reach, pixel threshold and mode from its image, and builds a final-render
 * record with defaults where no image or analysis is given.
 */
#include "effects/filter_run.h"

#include <cmath>

int64_t MaximumExtentOf(const ImageRect &rect) {
    const double width = rect.right - rect.left, height = rect.bottom - rect.top;
    // A 300 by 400 rectangle gives 500 + 1 = 501.
    return int64_t(std::sqrt(width * width + height * height) + 1);
}

uint32_t FinalPixelThreshold(const Image &image) { return image.bytesPerChannel >= 2 ? 0 : 64; }

FilterRun MakeFilterRun(Image *image, const ParameterSet &settings, StarAnalysis *analysis) {
    FilterRun run;
    run.image = image;
    if (analysis) run.stars = &analysis->lightSourceTable;
    run.analysis = analysis;
    run.parameters = settings;
    if (image) {
        run.maximumExtent = MaximumExtentOf(image->imageRect);
        run.pixelThreshold = FinalPixelThreshold(*image);
        run.imageMode = image->mode;
    }
    return run;
}
