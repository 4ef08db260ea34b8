// Gamma of a profile's tone curve, estimated once per profile. Worker threads read the cache
// whenever they create an image, so lookups share a lock and insertions take it exclusively.
#include "image/profile_gamma.h"

#include <mutex>
#include <shared_mutex>

namespace {

constexpr int kGammaEstimateCount = 64;
constexpr double kFallbackGamma = 2.2;

struct GammaEstimate {
    cmsHPROFILE profile;
    double gamma;
};

// The estimates made so far, the first `count` of `entries`.
struct GammaEstimateCache {
    std::shared_mutex lock;
    GammaEstimate entries[kGammaEstimateCount];
    int count = 0;
};

GammaEstimateCache gEstimates;

bool FindEstimateLocked(cmsHPROFILE profile, double *gamma) {
    for (int i = 0; i < gEstimates.count; ++i) {
        if (gEstimates.entries[i].profile == profile) {
            *gamma = gEstimates.entries[i].gamma;
            return true;
        }
    }
    return false;
}

const cmsToneCurve *ReadToneCurve(cmsHPROFILE profile, cmsTagSignature tag) {
    return cmsIsTag(profile, tag) ? static_cast<const cmsToneCurve *>(cmsReadTag(profile, tag)) : nullptr;
}

// The raw estimate of one curve; false when the library cannot estimate it (a constant curve,
// or one too far from any power law).
bool EstimateCurveGamma(const cmsToneCurve *curve, double *gamma) {
    *gamma = cmsEstimateGamma(curve, 0.1);
    if (*gamma == -1.0) *gamma = cmsEstimateGamma(curve, 1.0);
    return *gamma != -1.0;
}

// The raw estimate of the gray curve of a gray profile, else of the green curve; false when the
// profile has no such curve or the library cannot estimate it.
bool EstimateToneCurveGamma(cmsHPROFILE profile, double *gamma) {
    cmsTagSignature tag =
        cmsGetColorSpace(profile) == cmsSigGrayData ? cmsSigGrayTRCTag : cmsSigGreenTRCTag;
    const cmsToneCurve *curve = ReadToneCurve(profile, tag);
    return curve != nullptr && EstimateCurveGamma(curve, gamma);
}

bool IsPlausibleGamma(double gamma) {
    // Written so that NaN fails too.
    return gamma >= kMinimumProfileGamma && gamma <= kMaximumProfileGamma;
}

}  // namespace

double EstimateProfileGamma(cmsHPROFILE profile) {
    if (profile == nullptr) return kFallbackGamma;
    double gamma = 0.0;
    {
        std::shared_lock lock(gEstimates.lock);
        if (FindEstimateLocked(profile, &gamma)) return gamma;
    }
    if (!EstimateToneCurveGamma(profile, &gamma) || !IsPlausibleGamma(gamma)) gamma = kFallbackGamma;

    std::unique_lock lock(gEstimates.lock);
    double earlier = 0.0;
    if (FindEstimateLocked(profile, &earlier)) return earlier;  // another thread was first
    if (gEstimates.count < kGammaEstimateCount)
        gEstimates.entries[gEstimates.count++] = {profile, gamma};
    return gamma;
}

// A curve images can be decoded with: it rises from its start to its end (a constant curve turns
// every sample into one value) and its gamma can be estimated and lies in the plausible range. A
// curve whose gamma cannot be estimated at all (0 stored for a tiny exponent, an overflowed one)
// is as unusable as one that estimates out of range.
bool IsUsableCurve(const cmsToneCurve *curve) {
    const float start = cmsEvalToneCurveFloat(curve, 0.0f), end = cmsEvalToneCurveFloat(curve, 1.0f);
    if (!(end - start > 0.5f)) return false;
    double gamma = 0.0;
    return EstimateCurveGamma(curve, &gamma) && IsPlausibleGamma(gamma);
}

bool HasPlausibleToneCurve(cmsHPROFILE profile) {
    if (profile == nullptr) return true;
    // Every curve an image is decoded with, not only the one the gamma is taken from: one
    // degenerate channel turns the whole image into that channel's constant.
    const cmsTagSignature tags[] = {cmsSigGrayTRCTag, cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (cmsTagSignature tag : tags)
        if (const cmsToneCurve *curve = ReadToneCurve(profile, tag); curve && !IsUsableCurve(curve)) return false;
    return true;
}

void ReleaseProfileGammaCache() {
    std::unique_lock lock(gEstimates.lock);
    gEstimates.count = 0;
}
