// The gamma of an ICC profile's tone curve, estimated once per profile and cached.
#pragma once

#include <lcms2.h>

// Estimates outside this range come from damaged tone curves, not from any encoding in use
// (linear light is 1, the common encodings lie between 1.8 and 2.6).
inline constexpr double kMinimumProfileGamma = 0.5;
inline constexpr double kMaximumProfileGamma = 4.0;

// The estimate of the gray curve of a gray profile, else of the green curve; 2.2 when there is no
// curve to estimate or its estimate is implausible.
double EstimateProfileGamma(cmsHPROFILE profile);
// False when the profile has a tone curve whose gamma estimate is not a finite number within the
// plausible range: images cannot be linearised with it (an estimate near 0 makes them white).
bool HasPlausibleToneCurve(cmsHPROFILE profile);
void ReleaseProfileGammaCache();
