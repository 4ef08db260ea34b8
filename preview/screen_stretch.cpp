/*
 * Computes an automatic screen stretch in three steps. ImageCodeStatistics samples the image on a
 * sparse grid into a 65 536-bin histogram of display codes. From it, it reads the median, a low
 * black quantile, the share of samples at that quantile, and the median absolute deviation.
 * AutomaticStretch turns these statistics into a shadows clip and a midtones balance, and
 * StretchCode applies them to one code. LooksLinear judges from the same statistics whether the
 * data look unstretched. The calls share no state other than the CodeStatistics value passed
 * between them.
 */
#include "preview/screen_stretch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kShadowsClipping = -2.8;
constexpr double kTargetBackground = 0.25;
constexpr double kNormalisedDeviation = 1.4826;  // MAD of a normal distribution to its sigma
constexpr int kBins = 65536;

// The midtones transfer function with balance m.
double Midtones(double m, double x) {
    // The ends stay fixed at 0 and 1, and m = 0.5 is the identity. For example, m = 0.25 and x =
    // 0.5 give (-0.75*0.5)/((-0.5)(0.5)-0.25) = 0.75.
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    if (m == 0.5) return x;
    return (m - 1.0) * x / ((2.0 * m - 1.0) * x - m);
}

// The bin below which `fraction` of the samples lie, as a code.
double QuantileOfHistogram(const std::vector<uint32_t> &histogram, uint64_t count, double fraction) {
    uint64_t seen = 0;
    for (int i = 0; i < kBins; ++i) {
        seen += histogram[size_t(i)];
        // Returns the first bin whose running total reaches the fraction of the count, scaled to
        // 0..1. With a count of 1000 and a fraction of 0.5, that is the first bin where the total
        // reaches 500.
        if (double(seen) >= fraction * double(count)) return i / double(kBins - 1);
    }
    return 1.0;
}

double MedianOfHistogram(const std::vector<uint32_t> &histogram, uint64_t count) {
    return QuantileOfHistogram(histogram, count, 0.5);
}

constexpr double kBlackQuantile = 0.001;
constexpr double kClippedShare = 0.05;
constexpr double kLinearSkyLevel = 1.0 / 32.0;
constexpr double kLinearSkySpread = 1.0 / 1024.0;

}  // namespace

CodeStatistics ImageCodeStatistics(const Image &image, double (*toCode)(double)) {
    CodeStatistics s;
    if (!image.InputImage || image.width <= 0 || image.height <= 0) return s;
    // The step keeps the grid near 65 536 points. A 4096 x 4096 image gives sqrt(16 777 216 / 65
    // 536) = 16, so about 256 x 256 pixels with three samples each. Images of up to 65 536 pixels
    // are sampled at every pixel.
    const int64_t step = std::max<int64_t>(1, int64_t(std::sqrt(double(image.width) * double(image.height) / 65536.0)));
    std::vector<uint32_t> histogram(kBins, 0);
    std::vector<uint16_t> codes;
    const double inverse = image.gamma > 0.0 ? 1.0 / image.gamma : 1.0;
    for (int64_t y = image.imageRect.top; y < image.imageRect.bottom; y += step)
        for (int64_t x = image.imageRect.left; x < image.imageRect.right; x += step) {
            ImageSample sample;
            image.InputImage(&image, &sample, int32_t(x), int32_t(y));
            for (uint32_t channel : {sample.red, sample.green, sample.blue}) {
                // Channels are 24-bit values with 0xFFFFFF as full scale, clamped to 1 before
                // conversion to a code.
                const double linear = std::min(1.0, channel / double(0xFFFFFF));
                const double code = toCode ? toCode(linear) : std::pow(linear, inverse);
                const auto bin = uint16_t(std::lround(code * (kBins - 1)));
                ++histogram[bin];
                codes.push_back(bin);
            }
        }
    if (codes.empty()) return s;
    s.median = MedianOfHistogram(histogram, codes.size());
    s.black = QuantileOfHistogram(histogram, codes.size(), kBlackQuantile);
    // Gives the share of all samples that fall exactly in the black bin.
    s.atBlack = histogram[size_t(std::lround(s.black * (kBins - 1)))] / double(codes.size());
    std::fill(histogram.begin(), histogram.end(), 0u);
    const double median = s.median * (kBins - 1);
    // The second pass reuses the histogram for absolute distances from the median, in bin units.
    // MedianOfHistogram divides by kBins-1, so the deviation comes out as a 0..1 code as well.
    for (uint16_t c : codes) ++histogram[size_t(std::lround(std::fabs(c - median)))];
    s.deviation = MedianOfHistogram(histogram, codes.size());
    return s;
}

ScreenStretch AutomaticStretch(const CodeStatistics &statistics) {
    ScreenStretch stretch;
    const double sigma = kNormalisedDeviation * statistics.deviation;
    stretch.shadows = std::clamp(statistics.median + kShadowsClipping * sigma, 0.0, 0.99);
    // For example, a median of 0.1 and a deviation of 0.01 give sigma 0.014826 and shadows 0.0585,
    // so background = 0.0415/0.9415 = 0.0441. Midtones(0.25, 0.0441) is then about 0.1216, and
    // StretchCode maps the median back to 0.25. When the median is at or below shadows, the
    // background is not positive and the balance stays at 0.5.
    const double background = (statistics.median - stretch.shadows) / (1.0 - stretch.shadows);
    // The balance that takes the background to the target: the transfer function is its own
    // inverse in this sense.
    stretch.midtones = background > 0.0 ? Midtones(kTargetBackground, background) : 0.5;
    return stretch;
}

double StretchCode(const ScreenStretch &stretch, double code) {
    // Codes at or below shadows clamp to 0 and therefore display as black.
    const double x = (code - stretch.shadows) / (1.0 - stretch.shadows);
    return Midtones(stretch.midtones, std::clamp(x, 0.0, 1.0));
}

bool LooksLinear(const CodeStatistics &statistics) {
    // A zero deviation also counts as clipped, so a perfectly flat image never looks linear.
    const bool clipped = statistics.atBlack >= kClippedShare || statistics.deviation <= 0.0;
    return !clipped && statistics.median - statistics.black < kLinearSkyLevel &&
           kNormalisedDeviation * statistics.deviation < kLinearSkySpread;
}
