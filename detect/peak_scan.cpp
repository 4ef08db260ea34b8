#include "detect/peak_scan.h"

#include <algorithm>
#include <cmath>

#include "detect/analysis_image.h"
#include "image/gamma_tables.h"

namespace {

uint32_t MeanOfThree(uint32_t red, uint32_t green, uint32_t blue) {
    return uint32_t((uint64_t(red) + green + blue) / 3);
}

// A float pixel with an infinite or NaN colour carries no brightness the analysis could
// measure stars against.
bool HasNonFiniteColor(const Image *source, int32_t x, int32_t y) {
    if (source->mode != IMAGEMODE_RGB32F && source->mode != IMAGEMODE_GRAY32F) return false;
    const auto *pixel = reinterpret_cast<const float *>(PixelAddress(source, x, y));
    const int channels = source->mode == IMAGEMODE_GRAY32F ? 1 : 3;
    for (int c = 0; c < channels; ++c)
        if (!std::isfinite(pixel[c])) return true;
    return false;
}

uint32_t PeakThroughAccess(const Image *source, int32_t y, int32_t left, int32_t right, uint32_t floor) {
    uint32_t peak = floor;
    for (int32_t x = left; x < right; ++x) {
        if (HasNonFiniteColor(source, x, y)) continue;
        ImageSample s;
        source->InputImage(source, &s, x, y);
        if (!SourcePixelSelected(s)) continue;
        peak = std::max(peak, MeanOfThree(s.red, s.green, s.blue));
    }
    return peak;
}

// The smallest code that decodes above `level` (decode tables rise with the code), or the
// number of codes when none does.
uint32_t FirstCodeAbove(const int32_t *decode, uint32_t codes, uint32_t level) {
    return uint32_t(std::upper_bound(decode, decode + codes, int64_t(level),
                                     [](int64_t v, int32_t code) { return v < code; }) - decode);
}

// Four channels a pixel, colour in the first three (gray images read the first only), alpha
// fourth. The order of the colour channels does not change their mean, which is never above
// the largest of them: a pixel whose codes all stay below the first code above the peak so far
// cannot raise it.
template <typename Channel, bool Gray>
uint32_t PeakOfCodes(const Image *source, const int32_t *decode, const uint32_t *alphaFraction,
                     int32_t y, int32_t left, int32_t right, uint32_t floor) {
    constexpr uint32_t kCodes = uint32_t(1) << (8 * sizeof(Channel));
    const auto *pixel = reinterpret_cast<const Channel *>(PixelAddress(source, left, y));
    const uint8_t *mask = source->maskPlane.data ? MaskAddress(source, left, y) : nullptr;
    const uint32_t *maskFraction = GetFixedTables().fraction8;
    uint32_t peak = floor;
    uint32_t first = FirstCodeAbove(decode, kCodes, peak);
    for (int32_t i = 0; i < right - left; ++i, pixel += 4) {
        const uint32_t largest = Gray ? pixel[0] : std::max({pixel[0], pixel[1], pixel[2]});
        if (largest < first) continue;
        if (alphaFraction[pixel[3]] == 0 || (mask && maskFraction[mask[i]] == 0)) continue;
        const uint32_t red = uint32_t(decode[pixel[0]]);
        const uint32_t mean =
            Gray ? red : MeanOfThree(red, uint32_t(decode[pixel[1]]), uint32_t(decode[pixel[2]]));
        if (mean <= peak) continue;
        peak = mean;
        first = FirstCodeAbove(decode, kCodes, peak);
    }
    return peak;
}

// The row through the direct reader of the image's channel size and colour layout.
template <typename Channel>
uint32_t PeakOfCodesOfMode(const Image *source, const int32_t *decode, const uint32_t *alphaFraction,
                           bool gray, int32_t y, int32_t left, int32_t right, uint32_t floor) {
    return gray ? PeakOfCodes<Channel, true>(source, decode, alphaFraction, y, left, right, floor)
                : PeakOfCodes<Channel, false>(source, decode, alphaFraction, y, left, right, floor);
}

// The smallest float value that can decode to more than `peak`, less a margin far wider than
// the rounding of the power and of the scale: a float pixel none of whose colour values reaches
// it cannot raise the peak. Curves too flat for the margin to hold (gamma near 0) pass over
// nothing but negative values.
float FirstFloatAbove(const Image *source, uint32_t peak) {
    const double gamma = source->gammaF;
    if (!(gamma >= 0.05 && gamma <= 100.0)) return 0.0f;
    return float(std::pow(double(peak) / double(kFullIntensity), 1.0 / gamma) * (1.0 - 1.0 / 256.0));
}

// Float pixels: only those with a colour value that can decode above the peak so far are read
// through the access function; NaN and infinite values always are (and then do not count).
template <bool Gray>
uint32_t PeakOfFloats(const Image *source, int32_t y, int32_t left, int32_t right, uint32_t floor) {
    const auto *pixel = reinterpret_cast<const float *>(PixelAddress(source, left, y));
    uint32_t peak = floor;
    float first = FirstFloatAbove(source, peak);
    for (int32_t x = left; x < right; ++x, pixel += 4) {
        const bool below = Gray ? pixel[0] < first : pixel[0] < first && pixel[1] < first && pixel[2] < first;
        if (below || HasNonFiniteColor(source, x, y)) continue;
        ImageSample s;
        source->InputImage(source, &s, x, y);
        if (!SourcePixelSelected(s)) continue;
        const uint32_t mean = MeanOfThree(s.red, s.green, s.blue);
        if (mean <= peak) continue;
        peak = mean;
        first = FirstFloatAbove(source, peak);
    }
    return peak;
}

uint32_t PeakOfRowUnbounded(const Image *source, int32_t y, int32_t left, int32_t right, uint32_t floor) {
    if (right <= left) return floor;
    const GammaTables &tables = source->gammaTables;
    const FixedTables &fixed = GetFixedTables();
    const bool gray = source->mode == IMAGEMODE_GRAY8 || source->mode == IMAGEMODE_GRAY16;
    switch (source->mode) {
        case IMAGEMODE_GRAY8:
        case IMAGEMODE_RGB8:
            if (!tables.decode8) break;
            return PeakOfCodesOfMode<uint8_t>(source, tables.decode8, fixed.fraction8, gray, y, left, right, floor);
        case IMAGEMODE_GRAY16:
        case IMAGEMODE_RGB16:
            if (!tables.decode16) break;
            return PeakOfCodesOfMode<uint16_t>(source, tables.decode16, fixed.fraction16, gray, y, left, right, floor);
        case IMAGEMODE_GRAY32F: return PeakOfFloats<true>(source, y, left, right, floor);
        case IMAGEMODE_RGB32F: return PeakOfFloats<false>(source, y, left, right, floor);
        default:
            break;
    }
    return PeakThroughAccess(source, y, left, right, floor);
}

}  // namespace

uint32_t PeakOfRow(const Image *source, int32_t y, int32_t left, int32_t right, uint32_t floor) {
    // Float images may hold light above full intensity; the peak stops at full intensity, so
    // that one over-bright pixel cannot lift the star threshold above every real star.
    if (floor >= kFullIntensity) return kFullIntensity;
    return std::min(PeakOfRowUnbounded(source, y, left, right, floor), kFullIntensity);
}
