// Colour transforms handed out from one cache shared by every thread. A transform stays owned
// by the cache; callers never delete it.
#pragma once

#include <cstdint>

#include <lcms2.h>

// Relative colorimetric, as every transform of the filter.
inline constexpr cmsUInt32Number kTransformIntent = INTENT_RELATIVE_COLORIMETRIC;
// Black-point compensation, high-resolution precalculation and CLUT pre-linearisation, plus no
// colour cache inside the transform: one transform is run by several strips at once, and the
// library's one-colour cache would be written by all of them.
inline constexpr cmsUInt32Number kTransformFlags = cmsFLAGS_BLACKPOINTCOMPENSATION |
                                                   cmsFLAGS_HIGHRESPRECALC |
                                                   cmsFLAGS_CLUT_PRE_LINEARIZATION |
                                                   cmsFLAGS_NOCACHE;
static_assert((kTransformFlags & ~cmsFLAGS_NOCACHE) == 0x2410);
// Transforms from a gray profile take the library's own precalculation instead: pre-linearising
// a one-channel table bends the toe of the tone curve, so that even gray to the same gray profile
// took 2 % of full scale to 0.65 % and 16-bit gray at 1 % showed at half its display code.
inline constexpr cmsUInt32Number kGrayTransformFlags =
    kTransformFlags & ~(cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_CLUT_PRE_LINEARIZATION);

inline constexpr int kTransformCacheSize = 32;

// Creates TransformCacheMutex; a failure is logged and lookups then go on without it.
void InitializeTransformCache();
// Deletes every transform (cached or handed out uncached) and closes the mutex.
void ReleaseTransformCache();

// The transform between two profiles and pixel formats (each format adapted to its profile's
// colour space), from the cache or newly made; null when the library cannot make it.
cmsHTRANSFORM GetColorTransform(cmsHPROFILE inputProfile, uint32_t inputFormat,
                                cmsHPROFILE outputProfile, uint32_t outputFormat);

// For a cached transform from one gray channel of 8 or 16 bits (with three extra channels) to
// the same format: the gray word it writes for each input code, made on the first call and
// kept with the transform. Null for any other transform (or when there is no memory for it):
// such a transform runs pixel by pixel.
const uint16_t *GrayCodeTable(cmsHTRANSFORM transform);

// A gray profile takes the gray-plus-3 form of an RGBA/BGRA format; any other profile the RGBA
// form of a gray-plus-3 format. Other formats pass unchanged.
uint32_t AdaptFormatToProfile(uint32_t format, cmsHPROFILE profile);
