// The colour profile of the host's image for the current Start call, or null while colour
// management is not set up (pixels are then taken as they are).
#pragma once

#include <lcms2.h>

cmsHPROFILE GetHostImageProfile();
void SetHostImageProfile(cmsHPROFILE profile);
