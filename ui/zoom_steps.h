// The preview's 21 zoom steps (percent) and the step rules of the zoom buttons and keys.
#pragma once

#include <span>

std::span<const double> ZoomSteps();
inline constexpr double kMinimumZoom = 0.3;
inline constexpr double kMaximumZoom = 6400.0;

// The smallest step above `zoom` (at most the last), the largest below it (at least the first).
double ZoomInStep(double zoom);
double ZoomOutStep(double zoom);
double ClampZoom(double zoom);
