// The transform cache: 32 entries filled from the first and kept until release, every lookup
// and insertion under TransformCacheMutex. Transforms made when the cache is full are still
// handed out, and kept on a side list so that release deletes them too.
#include "color/transform_cache.h"

#include <cerrno>
#include <new>

#include "color/color_management.h"
#include "platform/sync.h"
#include "runtime/debug_report.h"

namespace {

constexpr uint32_t kGray8 = TYPE_GRAY_8 | EXTRA_SH(3);
constexpr uint32_t kGray16 = TYPE_GRAY_16 | EXTRA_SH(3);
constexpr uint32_t kGrayFloat = TYPE_GRAY_FLT | EXTRA_SH(3);

struct TransformEntry {
    cmsHTRANSFORM transform;
    cmsHPROFILE inputProfile;
    uint32_t inputFormat;
    cmsHPROFILE outputProfile;
    uint32_t outputFormat;
    cmsUInt32Number intent;
};

struct UncachedTransform {
    cmsHTRANSFORM transform;
    UncachedTransform *next;
};

platform::Mutex *TransformCacheMutex = nullptr;
TransformEntry gTransforms[kTransformCacheSize];
int gTransformCount = 0;
UncachedTransform *gUncached = nullptr;

// Takes the mutex; a failed wait is logged and the caller goes on. True when it is owned.
bool LockTransformCache() {
    errno = 0;
    const uint32_t wait =
        platform::WaitForSingleObject(platform::AsWaitable(TransformCacheMutex), platform::kInfinite);
    switch (wait) {
        case platform::WAIT_OBJECT_0:
            return true;
        case platform::WAIT_ABANDONED_0:
            REPORT_DEBUG(kTitleUnexpected, "Wait for transform cache access failed since the owning "
                                           "thread exited:  WAIT_ABANDONED");
            return true;  // owned now; released at the end of the lookup
        case platform::WAIT_TIMEOUT:
            REPORT_DEBUG(kTitleUnexpected, "Wait for transform cache access timed out:  WAIT_TIMEOUT");
            return false;
        default:
            REPORT_SYSTEM(errno, kTitleUnexpected, "Attempt to wait for transform cache access failed.");
            return false;
    }
}

void UnlockTransformCache(bool owned) {
    if (owned) platform::ReleaseMutex(TransformCacheMutex);
}

cmsHTRANSFORM FindCachedTransform(const TransformEntry &key) {
    for (int i = 0; i < gTransformCount; ++i) {
        const TransformEntry &e = gTransforms[i];
        if (e.inputProfile == key.inputProfile && e.inputFormat == key.inputFormat &&
            e.outputProfile == key.outputProfile && e.outputFormat == key.outputFormat &&
            e.intent == key.intent)
            return e.transform;
    }
    return nullptr;
}

cmsHTRANSFORM CreateTransform(cmsHPROFILE inputProfile, uint32_t inputFormat,
                              cmsHPROFILE outputProfile, uint32_t outputFormat) {
    if (inputProfile == nullptr || outputProfile == nullptr) inputProfile = GetStandardProfile();
    const uint32_t input = AdaptFormatToProfile(inputFormat, inputProfile);
    const uint32_t output = AdaptFormatToProfile(outputFormat, outputProfile);
    // Format 0 (an image mode without a pixel format) would make a transform that cannot run.
    cmsHTRANSFORM transform = nullptr;
    if (inputProfile != nullptr && outputProfile != nullptr && input != 0 && output != 0)
        transform = cmsCreateTransform(inputProfile, input, outputProfile, output, kTransformIntent,
                                       cmsGetColorSpace(inputProfile) == cmsSigGrayData ? kGrayTransformFlags
                                                                                        : kTransformFlags);
    if (transform == nullptr) REPORT_DEBUG(kTitleUnexpected, "Could not compute color transform.");
    return transform;
}

void KeepUncached(cmsHTRANSFORM transform) {
    auto *node = new (std::nothrow) UncachedTransform{transform, gUncached};
    if (node != nullptr) gUncached = node;
}

}  // namespace

uint32_t AdaptFormatToProfile(uint32_t format, cmsHPROFILE profile) {
    if (profile == nullptr) return format;
    if (cmsGetColorSpace(profile) == cmsSigGrayData) {
        switch (format) {
            case TYPE_RGBA_8:
            case TYPE_BGRA_8:
                return kGray8;
            case TYPE_RGBA_16:
                return kGray16;
            case TYPE_RGBA_FLT:
                return kGrayFloat;
            default:
                return format;
        }
    }
    switch (format) {
        case kGray8:
            return TYPE_RGBA_8;
        case kGray16:
            return TYPE_RGBA_16;
        case kGrayFloat:
            return TYPE_RGBA_FLT;
        default:
            return format;
    }
}

void InitializeTransformCache() {
    errno = 0;
    TransformCacheMutex = platform::CreateMutex(false);
    if (TransformCacheMutex == nullptr)
        REPORT_SYSTEM(errno, kTitleUnexpected, "CreateMutex for TransformCacheMutex failed");
}

void ReleaseTransformCache() {
    for (int i = 0; i < gTransformCount; ++i) cmsDeleteTransform(gTransforms[i].transform);
    gTransformCount = 0;
    while (gUncached != nullptr) {
        UncachedTransform *next = gUncached->next;
        cmsDeleteTransform(gUncached->transform);
        delete gUncached;
        gUncached = next;
    }
    if (TransformCacheMutex != nullptr) {
        platform::CloseHandle(platform::AsWaitable(TransformCacheMutex));
        TransformCacheMutex = nullptr;
    }
}

cmsHTRANSFORM GetColorTransform(cmsHPROFILE inputProfile, uint32_t inputFormat,
                                cmsHPROFILE outputProfile, uint32_t outputFormat) {
    const bool owned = LockTransformCache();
    const TransformEntry key{nullptr,      inputProfile, inputFormat,
                             outputProfile, outputFormat, kTransformIntent};
    cmsHTRANSFORM transform = FindCachedTransform(key);
    if (transform != nullptr) {
        UnlockTransformCache(owned);
        return transform;
    }

    transform = CreateTransform(inputProfile, inputFormat, outputProfile, outputFormat);
    if (transform != nullptr) {
        if (gTransformCount < kTransformCacheSize) {
            gTransforms[gTransformCount] = key;
            gTransforms[gTransformCount].transform = transform;
            ++gTransformCount;
        } else {
            REPORT_DEBUG(kTitleUnexpected, "Transform cache table size exceeded.");
            KeepUncached(transform);
        }
    }
    UnlockTransformCache(owned);
    return transform;
}
