// The transform cache: 32 entries filled from the first and kept until release, every lookup
// and insertion under TransformCacheMutex. Transforms made when the cache is full are still
// handed out, and kept on a side list so that release deletes them too.
#include "color/transform_cache.h"

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "color/color_management.h"
#include "platform/sync.h"
#include "runtime/debug_report.h"

namespace {

// Gray with three extra channels keeps the four samples per pixel of the RGBA formats that
// AdaptFormatToProfile swaps it for, so the same pixel buffers suit both.
constexpr uint32_t kGray8 = TYPE_GRAY_8 | EXTRA_SH(3);
constexpr uint32_t kGray16 = TYPE_GRAY_16 | EXTRA_SH(3);
constexpr uint32_t kGrayFloat = TYPE_GRAY_FLT | EXTRA_SH(3);

// A cached transform with the key it was made for; grayCodes stays null until GrayCodeTable first
// asks, and is freed with delete[] by ReleaseTransformCache.
struct TransformEntry {
    cmsHTRANSFORM transform;
    cmsHPROFILE inputProfile;
    uint32_t inputFormat;
    cmsHPROFILE outputProfile;
    uint32_t outputFormat;
    cmsUInt32Number intent;
    uint16_t *grayCodes;  // every code's result, once asked for (one-channel gray transforms)
};

// Node of a list that new transforms are pushed onto at its head.
struct UncachedTransform {
    cmsHTRANSFORM transform;
    UncachedTransform *next;
};

// The module's transforms: the first `count` of `entries`, and those made while it was full.
struct TransformCache {
    platform::Mutex *TransformCacheMutex = nullptr;
    // Entries are only appended and never evicted; ReleaseTransformCache alone resets count to 0.
    TransformEntry entries[kTransformCacheSize];
    int count = 0;
    UncachedTransform *uncached = nullptr;
};

TransformCache gTransforms;

// Takes the mutex; a failed wait is logged and the caller goes on. True when it is owned.
bool LockTransformCache() {
    // Cleared first so that REPORT_SYSTEM below reports the errno left by this wait alone.
    errno = 0;
    const uint32_t wait =
        platform::WaitForSingleObject(platform::AsWaitable(gTransforms.TransformCacheMutex),
                                      platform::kInfinite);
    switch (wait) {
        case platform::WAIT_OBJECT_0:
            return true;
        case platform::WAIT_ABANDONED_0:
            REPORT_DEBUG(kTitleUnexpected, "Wait for transform cache access failed since the owning "
                                           "thread exited:  WAIT_ABANDONED");
            return true;  // owned now; released at the end of the lookup
        case platform::WAIT_TIMEOUT:
            REPORT_DEBUG(kTitleUnexpected, "Wait for transform cache access timed out:  WAIT_TIMEOUT");
            // The caller then goes on without the mutex, and UnlockTransformCache must not release
            // it.
            return false;
        default:
            REPORT_SYSTEM(errno, kTitleUnexpected, "Attempt to wait for transform cache access failed.");
            return false;
    }
}

// Releases only when LockTransformCache returned true, since the mutex is not owned otherwise.
void UnlockTransformCache(bool owned) {
    if (owned) platform::ReleaseMutex(gTransforms.TransformCacheMutex);
}

// Linear search comparing profile handles by pointer, not by content, and the formats as the
// caller passed them, before adaptation: the same two profiles with TYPE_RGBA_8 and TYPE_RGBA_16
// make two entries.
cmsHTRANSFORM FindCachedTransform(const TransformEntry &key) {
    for (int i = 0; i < gTransforms.count; ++i) {
        const TransformEntry &e = gTransforms.entries[i];
        if (e.inputProfile == key.inputProfile && e.inputFormat == key.inputFormat &&
            e.outputProfile == key.outputProfile && e.outputFormat == key.outputFormat &&
            e.intent == key.intent)
            return e.transform;
    }
    return nullptr;
}

cmsHTRANSFORM CreateTransform(cmsHPROFILE inputProfile, uint32_t inputFormat,
                              cmsHPROFILE outputProfile, uint32_t outputFormat) {
    // When either profile is null the input becomes the standard profile; the check below still
    // needs a non-null output profile.
    if (inputProfile == nullptr || outputProfile == nullptr) inputProfile = GetStandardProfile();
    // Adapted after the substitution above, so the input format fits the profile actually used.
    const uint32_t input = AdaptFormatToProfile(inputFormat, inputProfile);
    const uint32_t output = AdaptFormatToProfile(outputFormat, outputProfile);
    // Format 0 (an image mode without a pixel format) would make a transform that cannot run.
    cmsHTRANSFORM transform = nullptr;
    // The input profile's colour space picks the flags: gray input takes kGrayTransformFlags, any
    // other kTransformFlags.
    if (inputProfile != nullptr && outputProfile != nullptr && input != 0 && output != 0)
        transform = cmsCreateTransform(inputProfile, input, outputProfile, output, kTransformIntent,
                                       cmsGetColorSpace(inputProfile) == cmsSigGrayData ? kGrayTransformFlags
                                                                                        : kTransformFlags);
    // A null result is logged and not cached, so the next request for the same key tries again.
    if (transform == nullptr) REPORT_DEBUG(kTitleUnexpected, "Could not compute color transform.");
    return transform;
}

// The codes of a one-channel gray format of 8 or 16 bits; 0 for any other format.
size_t GrayCodeCount(uint32_t format) {
    // 8-bit gray has 256 codes and 16-bit 65536; float gray and every other format give 0, which
    // turns the table off.
    if (format == kGray8) return size_t(1) << 8;
    if (format == kGray16) return size_t(1) << 16;
    return 0;
}

// Every code of a gray format of `Code` words through the transform, in one call: the table
// holds exactly the words the transform writes for each code.
template <class Code>
void FillGrayCodeTable(cmsHTRANSFORM transform, size_t codes, uint16_t *table) {
    constexpr size_t kChannels = 4;  // the gray channel and three extra ones
    // The extra channels stay zero; for 16-bit codes each vector holds 65536 × 4 words, 512 KiB.
    std::vector<Code> in(codes * kChannels, 0), out(codes * kChannels, 0);
    for (size_t code = 0; code < codes; ++code) in[code * kChannels] = Code(code);
    // One call converts all codes as a row of `codes` pixels, instead of one call per pixel.
    cmsDoTransform(transform, in.data(), out.data(), cmsUInt32Number(codes));
    // Only channel 0 is kept; 8-bit results are widened into the 16-bit table unchanged.
    for (size_t code = 0; code < codes; ++code) table[code] = out[code * kChannels];
}

uint16_t *MakeGrayCodeTable(cmsHTRANSFORM transform, uint32_t format) {
    const size_t codes = GrayCodeCount(format);
    std::unique_ptr<uint16_t[]> table(new (std::nothrow) uint16_t[codes]);
    // On failure the entry's grayCodes stays null, so a later GrayCodeTable call tries again.
    if (!table) return nullptr;
    if (codes == 256) FillGrayCodeTable<uint8_t>(transform, codes, table.get());
    else FillGrayCodeTable<uint16_t>(transform, codes, table.get());
    // Ownership passes to the cache entry, which frees it with delete[].
    return table.release();
}

void KeepUncached(cmsHTRANSFORM transform) {
    auto *node = new (std::nothrow) UncachedTransform{transform, gTransforms.uncached};
    if (node != nullptr) gTransforms.uncached = node;
}

}  // namespace

uint32_t AdaptFormatToProfile(uint32_t format, cmsHPROFILE profile) {
    // Without a profile nothing is known about its colour space, so the format is kept.
    if (profile == nullptr) return format;
    if (cmsGetColorSpace(profile) == cmsSigGrayData) {
        // Both RGBA and BGRA 8-bit become kGray8, so mapping back gives TYPE_RGBA_8, not the BGRA
        // order.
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
    // Any profile that is not gray, whatever its colour space, turns the gray formats into RGBA:
    // kGray16 becomes TYPE_RGBA_16.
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
    gTransforms.TransformCacheMutex = platform::CreateMutex(false);
    if (gTransforms.TransformCacheMutex == nullptr)
        REPORT_SYSTEM(errno, kTitleUnexpected, "CreateMutex for TransformCacheMutex failed");
}

void ReleaseTransformCache() {
    for (int i = 0; i < gTransforms.count; ++i) {
        cmsDeleteTransform(gTransforms.entries[i].transform);
        delete[] gTransforms.entries[i].grayCodes;
    }
    // With count at 0, later lookups find nothing and make new transforms.
    gTransforms.count = 0;
    while (gTransforms.uncached != nullptr) {
        UncachedTransform *next = gTransforms.uncached->next;
        cmsDeleteTransform(gTransforms.uncached->transform);
        delete gTransforms.uncached;
        gTransforms.uncached = next;
    }
    if (gTransforms.TransformCacheMutex != nullptr) {
        platform::CloseHandle(platform::AsWaitable(gTransforms.TransformCacheMutex));
        gTransforms.TransformCacheMutex = nullptr;
    }
}

cmsHTRANSFORM GetColorTransform(cmsHPROFILE inputProfile, uint32_t inputFormat,
                                cmsHPROFILE outputProfile, uint32_t outputFormat) {
    // Held over both the lookup and the creation, so while it is owned two threads asking for one
    // key still leave a single entry.
    const bool owned = LockTransformCache();
    // Transform and grayCodes are null here; only the five key fields take part in
    // FindCachedTransform's comparison.
    const TransformEntry key{nullptr,      inputProfile, inputFormat,
                             outputProfile, outputFormat, kTransformIntent, nullptr};
    cmsHTRANSFORM transform = FindCachedTransform(key);
    if (transform != nullptr) {
        UnlockTransformCache(owned);
        return transform;
    }

    transform = CreateTransform(inputProfile, inputFormat, outputProfile, outputFormat);
    if (transform != nullptr) {
        if (gTransforms.count < kTransformCacheSize) {
            gTransforms.entries[gTransforms.count] = key;
            // The copied key brings grayCodes as null, so the gray table is made only on demand.
            gTransforms.entries[gTransforms.count].transform = transform;
            ++gTransforms.count;
        } else {
            REPORT_DEBUG(kTitleUnexpected, "Transform cache table size exceeded.");
            // Such a transform is never found again: each later call with the same key makes and
            // lists another one.
            KeepUncached(transform);
        }
    }
    UnlockTransformCache(owned);
    return transform;
}

// Checked before taking the lock: the transform's own formats are the adapted ones, so only kGray8
// or kGray16 in and the same format out qualify.
const uint16_t *GrayCodeTable(cmsHTRANSFORM transform) {
    if (transform == nullptr) return nullptr;
    const uint32_t format = cmsGetTransformInputFormat(transform);
    if (GrayCodeCount(format) == 0 || cmsGetTransformOutputFormat(transform) != format) return nullptr;
    const bool owned = LockTransformCache();
    const uint16_t *table = nullptr;
    for (int i = 0; i < gTransforms.count; ++i) {
        TransformEntry &entry = gTransforms.entries[i];
        // Only entries in the table are searched; a transform kept on the uncached list gets null.
        if (entry.transform != transform) continue;
        // Made under the lock so simultaneous first calls build one table; a 16-bit table runs
        // 65536 pixels while other lookups wait.
        if (entry.grayCodes == nullptr) entry.grayCodes = MakeGrayCodeTable(transform, format);
        table = entry.grayCodes;
        break;
    }
    UnlockTransformCache(owned);
    return table;
}
