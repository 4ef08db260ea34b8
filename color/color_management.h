// The colour-management state of one Start call: the standard, working, linear working,
// grayscale working and host image profiles, the shared transform cache and the display
// profiles. Created by InitializeColorConversion, released by ReleaseColorConversion.
#pragma once

#include <lcms2.h>

#include "hostkit/filter_abi.h"

// Creates every profile and the transform cache; false when a profile could not be had. The
// host image profile comes from the host's record (its ICC profile and mode; null: none).
bool InitializeColorConversion(const FilterRecord *hostRecord);
// Deletes every cached transform, closes every profile and frees the host profile copies.
void ReleaseColorConversion();

cmsHPROFILE GetStandardProfile();       // built-in sRGB
cmsHPROFILE GetWorkingProfile();        // built-in sRGB: effect tiles and the analysis image
cmsHPROFILE GetLinearWorkingProfile();  // sRGB primaries and white point, gamma 1.0
cmsHPROFILE GetGrayWorkingProfile();    // the embedded grayscale profile (the analysis works in it)
cmsHPROFILE GetStandardGrayProfile();   // sRGB gray: untagged gray images, the gray effect tiles

// Logs every Little CMS error to the debug log (installed by InitializeColorConversion).
void InstallLittleCmsErrorHandler();
