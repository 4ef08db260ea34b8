// One filter run: what the host hands down for one Start call (the image, its light source
// table, the committed settings, the reach of effects, the render flags) and how the rendered
// image goes back. host/ builds it (host/do_start.cpp); a test builds one in a line, with
// MakeFilterRun or as an aggregate.
#pragma once

#include <cstdint>

#include "detect/light_source_table.h"
#include "detect/star_analysis.h"
#include "effects/effect_state.h"
#include "image/image.h"
#include "params/parameter_set.h"

inline constexpr uint32_t kPaintingStripRows = 64;

struct FilterRun {
    Image *image = nullptr;             // rendered in place: the pixels belong to the caller
    LightSourceTable *stars = nullptr;  // the image's stars, complete once the analysis is done
    // The analysis filling `stars`: the final render waits for it; null when `stars` is complete.
    const StarAnalysis *analysis = nullptr;
    ParameterSet parameters = kDefaultSettings;  // the committed settings
    int64_t maximumExtent = 0;          // the image diagonal: no effect reaches farther
    // Render flags: shape pixels at or below this weight are not stored (0 for 16-bit and
    // float images, 64 for 8-bit ones); the final render's shapes (the preview's are smaller);
    // the host mode of the image the effects are made for.
    uint32_t pixelThreshold = kInitialPixelThreshold;
    bool finalRender = true;
    uint32_t imageMode = 3;
    // The part of the image that is painted (the host's filter rectangle): effects of stars
    // anywhere in the image land in it as on the whole image. Empty: the whole image.
    ImageRect paintedRect{};
    // Hands the rendered image back (host/: WriteHostImage); null leaves it where it is.
    bool (*writeImage)(const Image *image) = nullptr;
    // Painting threads (0 follows the worker-thread count) and the rows of a painting strip at
    // most (fewer when the image divided by the workers is smaller).
    uint32_t paintingThreads = 0;
    uint32_t paintingStripRows = kPaintingStripRows;
};

// The reach of effects over an image rectangle: its diagonal, rounded up.
int64_t MaximumExtentOf(const ImageRect &rect);

// The weight at or below which the final render leaves a shape pixel out: 0 for images of 2
// or 4 bytes a channel, 64 for 8-bit ones (a weight that changes no 8-bit value).
uint32_t FinalPixelThreshold(const Image &image);

// A final render of `image` with `settings` and the stars of `analysis` (none when null): the
// reach, pixel threshold and mode follow from the image. The effect run (effects/effect_run.h)
// is made from it.
FilterRun MakeFilterRun(Image *image, const ParameterSet &settings, StarAnalysis *analysis = nullptr);
