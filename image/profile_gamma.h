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
// False when one of the profile's tone curves is constant, has no gamma estimate, or estimates
// outside the plausible range: images cannot be linearised with it (a constant curve or an
// estimate near 0 makes them white). A profile without tone curves has nothing to distrust.
bool HasPlausibleToneCurve(cmsHPROFILE profile);
void ReleaseProfileGammaCache();
