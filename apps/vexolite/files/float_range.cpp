#include "files/float_range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

constexpr size_t kLargestSampleCount = 1 << 20;  // enough for a percentile to 1 in 10,000

struct SampleSurvey {
    std::vector<float> finite;  // an even spread of the finite colour samples
    bool wholeCounts = true;    // every finite sample surveyed is a whole number in 0..65535
    float largest = 0.0f;
};

template <class Visit>
void ForEachColourSample(hostkit::Document &doc, size_t stride, Visit visit) {
    const size_t planes = size_t(doc.planes());
    const size_t samples = doc.pixels.size() / 4;
    auto *data = reinterpret_cast<float *>(doc.pixels.data());
    for (size_t i = 0; i < samples; i += stride)
        if (size_t(i % planes) < size_t(doc.colorPlanes)) visit(data[i]);
}

SampleSurvey Survey(hostkit::Document &doc) {
    SampleSurvey survey;
    const size_t samples = doc.pixels.size() / 4;
    // A stride prime to the number of planes visits every plane alike.
    size_t stride = std::max<size_t>(1, samples / kLargestSampleCount);
    while (stride > 1 && std::gcd(stride, size_t(doc.planes())) != 1) ++stride;
    survey.finite.reserve(samples / stride + 1);
    ForEachColourSample(doc, stride, [&](float v) {
        if (!std::isfinite(v)) return;
        survey.finite.push_back(v);
        survey.largest = std::max(survey.largest, v);
        if (v < 0.0f || v > 65535.0f || v != std::floor(v)) survey.wholeCounts = false;
    });
    return survey;
}

// A NaN keeps its bits (arithmetic would quieten a signalling one); every other value is scaled
// in double precision.
float Scaled(float v, double factor) { return std::isnan(v) ? v : float(double(v) * factor); }

// Why dividing every colour sample by `divisor` would not come back as it was, or empty.
std::string ScalingRefusal(hostkit::Document &doc, double divisor, double robustMaximum) {
    if (!std::isfinite(divisor) || !(divisor > 0.0)) return "the float samples cannot be scaled (no finite divisor)";
    bool exact = true;
    ForEachColourSample(doc, 1, [&](float v) {
        if (!std::isfinite(v)) return;
        const float scaled = Scaled(v, 1.0 / divisor);
        exact &= Scaled(scaled, divisor) == v;
    });
    if (exact) return "";
    char text[200];
    std::snprintf(text, sizeof text,
                  "float samples as small as these beside a robust maximum of %.6g cannot be divided into the "
                  "filter's range and multiplied back unchanged; the frame is refused rather than altered",
                  robustMaximum);
    return text;
}

double RobustMaximum(std::vector<float> &finite) {
    if (finite.empty()) return 0.0;
    const size_t rank = size_t(double(finite.size() - 1) * 0.9999);
    std::nth_element(finite.begin(), finite.begin() + rank, finite.end());
    return finite[rank];
}

}  // namespace

FloatScaling ScaleFloatCountsToUnit(hostkit::Document &doc) {
    FloatScaling scaling;
    if (doc.bytesPerSample != 4 || doc.colorPlanes <= 0) return scaling;
    SampleSurvey survey = Survey(doc);
    scaling.robustMaximum = RobustMaximum(survey.finite);
    if (!(scaling.robustMaximum > kCountsThreshold)) return scaling;
    // Whole numbers reaching into the top half of 16 bits are a 16-bit frame's counts, whose full
    // scale is 65535 even where 99.99 % of the samples stay far below it.
    const bool sixteenBit = survey.wholeCounts && survey.largest > 32767.0f;
    const double divisor = sixteenBit ? 65536.0 : std::exp2(std::ceil(std::log2(scaling.robustMaximum)));
    scaling.refusal = ScalingRefusal(doc, divisor, scaling.robustMaximum);
    if (!scaling.refusal.empty()) return scaling;
    scaling.divisor = divisor;
    scaling.sixteenBitCounts = sixteenBit;
    const double factor = 1.0 / divisor;  // exact: a power of two
    ForEachColourSample(doc, 1, [&](float &v) { v = Scaled(v, factor); });
    return scaling;
}

void ReturnFloatsToCounts(hostkit::Document &doc, const FloatScaling &scaling) {
    if (scaling.divisor == 1.0 || doc.bytesPerSample != 4) return;
    const double highest = scaling.sixteenBitCounts ? 65535.0 : double(std::numeric_limits<float>::max());
    ForEachColourSample(doc, 1, [&](float &v) {
        if (std::isnan(v)) return;
        const double back = double(v) * scaling.divisor;
        // Samples read in stayed at or below `highest`; only light the effects added is capped.
        v = std::isfinite(v) ? float(std::clamp(back, -double(std::numeric_limits<float>::max()), highest)) : v;
    });
}

std::string FloatScalingNote(const std::string &path, const FloatScaling &scaling, bool writtenBack) {
    if (!scaling.refusal.empty()) return path + ": " + scaling.refusal;
    if (scaling.divisor == 1.0) return "";
    char text[160];
    std::snprintf(text, sizeof text, ": float samples in counts (robust maximum %.6g) divided by %.0f for the filter%s",
                  scaling.robustMaximum, scaling.divisor, writtenBack ? ", the result written back in counts" : "");
    return path + text;
}
