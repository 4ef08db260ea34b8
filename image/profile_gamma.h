// The gamma of an ICC profile's tone curve, estimated once per profile and cached.
#pragma once

#include <lcms2.h>

double EstimateProfileGamma(cmsHPROFILE profile);
void ReleaseProfileGammaCache();
