/*
 * Builds the sRGB tone curve and its inverse once through Little CMS, then fills three 65536-entry
 * tables from them. The free functions either evaluate the curves or hand out the tables' data.
 * Everything lives in one function-local static, so the first call from any thread builds it and
 * every later call shares it.
 */
#include "preview/display_curve.h"

#include <lcms2.h>

#include <cmath>
#include <vector>

namespace {

struct Curves {
    cmsToneCurve *decode = nullptr;  // code to linear
    cmsToneCurve *encode = nullptr;
    std::vector<uint16_t> decode16;
    std::vector<int32_t> decodeToIntensity;
    std::vector<uint8_t> encode8;

    Curves() {
        // IEC 61966-2-1: Y = ((aX + b)^g for X >= d, else cX).
        const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        decode = cmsBuildParametricToneCurve(nullptr, 4, parameters);
        // When the parametric curve cannot be built, both curves stay null and Decode and Encode
        // fall back to a plain 2.2 power.
        encode = decode ? cmsReverseToneCurve(decode) : nullptr;
        decode16.resize(65536);
        decodeToIntensity.resize(65536);
        encode8.resize(65536);
        // Index v is a 16-bit code or linear value: v = 65535 gives linear 1.0, so decode16 is
        // 65535, decodeToIntensity is 0xFFFFFF and encode8 is 255.
        for (int v = 0; v < 65536; ++v) {
            const double linear = Decode(v / 65535.0);
            decode16[size_t(v)] = uint16_t(std::lround(linear * 65535.0));
            decodeToIntensity[size_t(v)] = int32_t(std::lround(linear * double(0xFFFFFF)));
            encode8[size_t(v)] = uint8_t(std::lround(Encode(v / 65535.0) * 255.0));
        }
    }
    double Decode(double code) const {
        return decode ? cmsEvalToneCurveFloat(decode, cmsFloat32Number(code)) : std::pow(code, 2.2);
    }
    double Encode(double linear) const {
        return encode ? cmsEvalToneCurveFloat(encode, cmsFloat32Number(linear)) : std::pow(linear, 1 / 2.2);
    }
};

const Curves &TheCurves() {
    static const Curves curves;  // kept for the life of the module
    return curves;
}

}  // namespace

double EncodeDisplayCurve(double linear) { return TheCurves().Encode(linear); }
double DecodeDisplayCurve(double code) { return TheCurves().Decode(code); }
const uint16_t *DisplayCurveDecode16() { return TheCurves().decode16.data(); }
const int32_t *DisplayCurveDecodeToIntensity() { return TheCurves().decodeToIntensity.data(); }
const uint8_t *DisplayCurveEncode8() { return TheCurves().encode8.data(); }
