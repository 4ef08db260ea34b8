// Copies one image record into another, reducing it with a box filter when the destination
// rectangle is smaller. Interleaved 8- and 16-bit buffers take vectorised fast paths, float
// buffers reduced to linear words a row-wise one; every other layout goes through the records'
// pixel accessors.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/image.h"

enum ResamplePath : int32_t {
    RESAMPLE_BUFFER_COPY,
    RESAMPLE_PIXEL_COPY,
    RESAMPLE_FAST16_2X2,
    RESAMPLE_FAST16_BOX,
    RESAMPLE_FAST8_2X2,
    RESAMPLE_FAST8_BOX,
    RESAMPLE_GENERIC_2X2,
    RESAMPLE_GENERIC_BOX64,
    RESAMPLE_GENERIC_BOX32,
    RESAMPLE_FLOAT_TO_WORDS,
};

// The box size for reducing a source extent to a destination extent: the integer ratio, one
// more when the remainder exceeds 1.
int64_t ReductionFactor(int64_t sourceExtent, int64_t destinationExtent);
ResamplePath ChooseResamplePath(const Image &source, const Image &destination);

// False when *abort was found set (the destination is then partly written).
bool ResampleImage(const Image *source, Image *destination, const std::atomic<bool> *abort);
// The same with the path forced (benchmarks compare the fast paths with the generic ones).
bool ResampleImageWithPath(const Image *source, Image *destination, ResamplePath path,
                           const std::atomic<bool> *abort);
