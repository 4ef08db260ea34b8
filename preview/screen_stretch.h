// The screen-only stretch of the preview: the midtones transfer of the usual automatic stretch,
// from the image's median and spread, so that a linear (unstretched) frame can be judged on
// screen. It changes only what the preview shows, never what the filter writes.
#pragma once

#include "image/image.h"

struct ScreenStretch {
    double shadows = 0.0;   // display code (0..1) that becomes black
    double midtones = 0.5;  // midtones balance: 0.5 leaves the codes as they are
};

// Median and median absolute deviation of all colour samples as codes (0..1), from at most
// about 65 536 of them. A sample's code is toCode of its linear value (0..1), or the power of
// the image's own gamma when toCode is null.
struct CodeStatistics {
    double median = 0.0;
    double deviation = 0.0;
    double black = 0.0;    // the black pedestal: the code of the darkest thousandth of the samples
    double atBlack = 0.0;  // the share of the samples at that code (a clipped sky puts many there)
};
CodeStatistics ImageCodeStatistics(const Image &image, double (*toCode)(double) = nullptr);

// Shadows 2.8 normalised deviations below the median, and the midtones balance that takes the
// median to a quarter of full scale.
ScreenStretch AutomaticStretch(const CodeStatistics &statistics);
// The stretched display code of a display code.
double StretchCode(const ScreenStretch &stretch, double code);
// Whether the image looks linear (unstretched), from its data at their own depth: the sky (the
// median) lies less than 1/32 of full scale above the black pedestal (a camera's bias level),
// its spread (1.4826 median absolute deviations) is below 1/1024 of full scale (a stretch
// multiplies the sky's noise many times), and it is not clipped to the pedestal as a stretched
// photograph's black sky is (a twentieth or more of the samples at the black code).
bool LooksLinear(const CodeStatistics &statistics);
