// Whether a colour conversion would leave an 8- or 16-bit image's codes as they are, so that the
// analysis can read the source's own codes instead of converting them.
#pragma once

#include <lcms2.h>

#include "image/image.h"

// True when `transform`, run from pixels laid out as `from`'s to pixels laid out as `to`'s (same
// mode, 8 or 16 bits a channel), gives back the colour codes it is given. Every code of every
// channel is tried, among varied codes of the other channels, and the gray ramp: a transform
// the library reduced to a copy passes, one that moves any of those codes by one does not.
bool ConversionKeepsCodes(cmsHTRANSFORM transform, const Image &from, const Image &to);

// True when the two profiles are one handle or hold the same bytes: converting from one to the
// other then changes nothing but rounding, for every pixel layout (floats included), and can be
// left out.
bool ProfilesMatch(cmsHPROFILE a, cmsHPROFILE b);
