/*
 * ZoomInStep and ZoomOutStep scan the fixed ascending table, whose ends equal kMinimumZoom and
 * kMaximumZoom.
 */
#include "ui/zoom_steps.h"

#include <algorithm>

namespace {
constexpr double kSteps[] = {0.3, 0.5, 1, 2.5, 6.25, 12.5, 25, 33.33, 50, 66.67, 100,
                             200, 300, 400, 600, 800, 1000, 1200, 1600, 3200, 6400};
}

std::span<const double> ZoomSteps() { return kSteps; }

double ClampZoom(double zoom) { return std::clamp(zoom, kMinimumZoom, kMaximumZoom); }

double ZoomInStep(double zoom) {
    // The 1e-9 tolerance makes a zoom sitting on a step move on: 100 gives 200, and 40 gives 50.
    for (double step : kSteps)
        if (step > zoom + 1e-9) return step;
    return kMaximumZoom;
}

double ZoomOutStep(double zoom) {
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < zoom - 1e-9) return *it;
    return kMinimumZoom;
}
