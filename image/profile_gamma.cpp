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

// The raw estimate of the gray curve of a gray profile, else of the green curve; false when the
// profile has no such curve or the library cannot estimate it.
bool EstimateToneCurveGamma(cmsHPROFILE profile, double *gamma) {
    cmsTagSignature tag =
        cmsGetColorSpace(profile) == cmsSigGrayData ? cmsSigGrayTRCTag : cmsSigGreenTRCTag;
    auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(profile, tag));
    if (curve == nullptr) return false;
    *gamma = cmsEstimateGamma(curve, 0.1);
    if (*gamma == -1.0) *gamma = cmsEstimateGamma(curve, 1.0);
    return *gamma != -1.0;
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

bool HasPlausibleToneCurve(cmsHPROFILE profile) {
    double gamma = 0.0;
    return profile == nullptr || !EstimateToneCurveGamma(profile, &gamma) || IsPlausibleGamma(gamma);
}

void ReleaseProfileGammaCache() {
    std::unique_lock lock(gEstimates.lock);
    gEstimates.count = 0;
}
