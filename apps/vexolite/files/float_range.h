// Float images written in counts (0..65535, or the range of a stack) instead of 0..1: the filter
// works on 0..1 with 1 as full scale, and would see such a frame as one clipped region. On
// reading they are divided by a power of two at or above their robust maximum (65536 when the
// samples are whole numbers reaching above 32767, as 16-bit counts do), and on writing
// multiplied back, so the file keeps its units and a sample the filter does not change comes
// back bit for bit (a power of two divides and multiplies exactly, unless the quotient falls
// below the normal floats: such a frame is refused rather than changed). Data in 0..1 with a
// few samples above 1 are left as they are.
#pragma once

#include <string>

#include "hostkit/host_document.h"

// The robust maximum is the 99.99th percentile of the finite colour samples; above this, a frame
// is taken to be in counts.
inline constexpr double kCountsThreshold = 4.0;

struct FloatScaling {
    double divisor = 1.0;         // 1: the samples were left as they are
    double robustMaximum = 0.0;   // what the divisor was chosen from
    // Whole-number counts of 16 bits: written back at most 65535, the input's own white.
    bool sixteenBitCounts = false;
    // Why the frame cannot be scaled (a divisor or scaled sample that is not finite, or one that
    // would not come back as it was); the samples are then left as they are. Empty: none.
    std::string refusal;
};

// Divides the colour samples of a float document in counts by the divisor it picks; leaves any
// other document alone. Alpha is never scaled.
FloatScaling ScaleFloatCountsToUnit(hostkit::Document &doc);

// Multiplies the colour samples back by `scaling.divisor` (nothing to do when it is 1), in
// double precision; a sample the effects pushed past the largest float stays at the largest
// float, and 16-bit counts stay at or below 65535.
void ReturnFloatsToCounts(hostkit::Document &doc, const FloatScaling &scaling);

// The one line that says what was done, naming `path`, and whether the result goes back in
// counts; empty when nothing was done.
std::string FloatScalingNote(const std::string &path, const FloatScaling &scaling, bool writtenBack);
