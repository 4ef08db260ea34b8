// Template measurements of a candidate star: the level of a template at a position, the hill
// climb of the centre, the radius fit, the contrast test, photometry and the profile test.
#pragma once

#include <cstdint>

#include "detect/star_kernel.h"

struct StarEstimate {
    double x, y, radius;
};

enum class Measure { kNo, kYes, kFailed };

// Moves the centre uphill on the level under a disc of the star's size.
Measure HillClimb(const AnalysisPass &pass, StarEstimate *star);
// Adjusts the radius toward the star's edge.
Measure FitRadius(const AnalysisPass &pass, StarEstimate *star);
bool ContrastTestPasses(const AnalysisPass &pass, const StarEstimate &star);

struct Photometry {
    uint32_t brightness, red, green, blue;
};
bool MeasurePhotometry(const AnalysisPass &pass, const StarEstimate &star, Photometry *out);
// LIGHTSOURCE_STAR when the profile looks like a star, LIGHTSOURCE_REJECTED otherwise.
int32_t StarTestKind(const AnalysisPass &pass, const StarEstimate &star);
