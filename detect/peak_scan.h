// The brightest selected pixel of image rows: the mean of its three linear channels, as the
// star analysis's threshold is taken from it.
#pragma once

#include <cstdint>

#include "image/image.h"

// The peak of row y between left and right (inside the image). Pixels with zero alpha or zero
// mask do not count. 8- and 16-bit images are read straight from their buffer and decode
// tables; other modes through the image's access function, with the same result (float pixels
// none of whose values can decode above the peak so far are passed over). Float pixels with an
// infinite or NaN colour do not count, and the peak is at most kFullIntensity.
// With a floor (a peak already found, at most kFullIntensity) the result is the larger of the
// two, and 8- and 16-bit pixels none of whose channels decodes above the floor are passed over
// without being decoded.
uint32_t PeakOfRow(const Image *source, int32_t y, int32_t left, int32_t right, uint32_t floor = 0);
