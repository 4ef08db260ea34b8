// The profiles of one Start call. Every step of InitializeColorConversion runs even when an
// earlier one failed, so that the release finds a consistent state; the result is false when
// any profile could not be made.
#include <cerrno>
#include <cstring>

#include "color/color_management.h"
#include "color/display_profile.h"
#include "color/embedded_profile.h"
#include "color/host_profile.h"
#include "color/transform_cache.h"
#include "image/profile_gamma.h"
#include "image/tracked_buffer.h"
#include "runtime/debug_report.h"

namespace {

constexpr int kHostProfileBlockCount = 63;

struct ColorProfiles {
    cmsHPROFILE standard = nullptr;
    cmsHPROFILE working = nullptr;
    cmsHPROFILE linearWorking = nullptr;
    cmsHPROFILE grayWorking = nullptr;
    cmsHPROFILE standardGray = nullptr;
    cmsHPROFILE hostImage = nullptr;
    // The host's profile bytes the host image profile was opened from, the first
    // `hostProfileBlocksUsed` of them.
    TrackedBuffer hostProfileBlocks[kHostProfileBlockCount];
    int hostProfileBlocksUsed = 0;
};

ColorProfiles gProfiles;

bool IsGrayHostMode(int mode) { return mode == 1 || mode == 10 || mode == 17; }

cmsHPROFILE CreateLinearWorkingProfile() {
    const cmsCIExyY whitePoint{0.3127, 0.329, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
    if (linear == nullptr) return nullptr;
    cmsToneCurve *curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&whitePoint, &primaries, curves);
    cmsFreeToneCurve(linear);
    return profile;
}

// An untagged gray image is taken as image viewers and editors show it: an sRGB gray (the sRGB
// tone curve, D50 white), so that its preview and its written file look the same to the user.
cmsHPROFILE CreateStandardGrayProfile() {
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    if (curve == nullptr) return nullptr;
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsMLU *description = profile ? cmsMLUalloc(nullptr, 1) : nullptr;
    if (description) {
        cmsMLUsetASCII(description, "en", "US", "sRGB gray built-in");
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
        cmsMLUfree(description);
    }
    return profile;
}

// Copies the host's profile into the next profile block and opens the copy; null (after
// reporting why) when any of that fails.
cmsHPROFILE OpenHostProvidedProfile(HandleProcs *procs, HostHandle handle, int32_t size) {
    const void *bytes = procs && procs->lockProc ? procs->lockProc(handle, false) : nullptr;
    if (bytes == nullptr) {
        REPORT_DEBUG(kTitleUnexpected,
                     "Could not acquire host editor-provided image color profile.");
        return nullptr;
    }
    cmsHPROFILE profile = nullptr;
    if (gProfiles.hostProfileBlocksUsed == kHostProfileBlockCount) {
        REPORT_DEBUG(kTitleUnexpected, "Could not allocate a cache block to store the host "
                                       "editor-provided image color profile.");
    } else {
        TrackedBuffer &block = gProfiles.hostProfileBlocks[gProfiles.hostProfileBlocksUsed];
        if (ReallocateBuffer(uint64_t(size), &block) != 0) {
            REPORT_DEBUG(kTitleUnexpected, "Could not allocate memory to store the host "
                                           "editor-provided image color profile.");
        } else {
            ++gProfiles.hostProfileBlocksUsed;
            std::memcpy(block.data, bytes, size_t(size));
            errno = 0;
            profile = cmsOpenProfileFromMem(block.data, cmsUInt32Number(size));
            if (profile == nullptr)
                REPORT_SYSTEM(errno, kTitleUnexpected,
                              "Could not open host editor-provided image color profile.");
        }
    }
    if (procs->unlockProc) procs->unlockProc(handle);
    return profile;
}

// Little CMS opens some profiles that no image can be converted with: device links, abstract
// and named-colour profiles, Lab or XYZ data, a colour space other than the image's, damaged
// tags, a tone curve whose gamma estimate is implausible (images are linearised with that gamma).
// Such a profile is treated as one that could not be opened, so the fallback applies; the user
// is told, since colours are then taken as the standard space's.
bool CanConvertImagesWith(cmsHPROFILE profile, bool gray, const char *&why) {
    const cmsProfileClassSignature deviceClass = cmsGetDeviceClass(profile);
    if (deviceClass == cmsSigLinkClass || deviceClass == cmsSigAbstractClass ||
        deviceClass == cmsSigNamedColorClass) {
        why = "it is not a profile of an image's color space";
        return false;
    }
    if (cmsGetColorSpace(profile) != (gray ? cmsSigGrayData : cmsSigRgbData)) {
        why = gray ? "it is not a grayscale profile" : "it is not an RGB profile";
        return false;
    }
    if (!HasPlausibleToneCurve(profile)) {
        why = "its tone curve is damaged";
        return false;
    }
    cmsHPROFILE standard = cmsCreate_sRGBProfile();
    const cmsUInt32Number format = gray ? TYPE_GRAY_16 : TYPE_RGB_16;
    cmsHTRANSFORM in = standard ? cmsCreateTransform(profile, format, standard, TYPE_RGB_16,
                                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                                : nullptr;
    cmsHTRANSFORM out = standard ? cmsCreateTransform(standard, TYPE_RGB_16, profile, format,
                                                      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                                 : nullptr;
    const bool usable = in != nullptr && out != nullptr;
    if (in) cmsDeleteTransform(in);
    if (out) cmsDeleteTransform(out);
    if (standard) cmsCloseProfile(standard);
    if (!usable) why = "no color transform can be made with it";
    return usable;
}

// The host's profile when it passes one that images can be converted with; otherwise an sRGB
// gray for the grayscale modes and sRGB for the others.
cmsHPROFILE CreateHostImageProfile(const FilterRecord *record) {
    if (record && record->iCCprofileData && record->iCCprofileSize > 0) {
        cmsHPROFILE profile = OpenHostProvidedProfile(record->handleProcs, record->iCCprofileData, record->iCCprofileSize);
        const bool gray = IsGrayHostMode(record->imageMode);
        const char *why = "";
        if (profile != nullptr && CanConvertImagesWith(profile, gray, why)) return profile;
        if (profile != nullptr) {
            cmsCloseProfile(profile);
            REPORT_USER(MB_ICONWARNING_FLAG, kTitleWarning,
                        "The image's color profile cannot be used (%s); the image is taken to be in %s.", why,
                        gray ? "sRGB gray" : "sRGB");
        }
    }
    if (record && IsGrayHostMode(record->imageMode)) {
        cmsHPROFILE profile = CreateStandardGrayProfile();
        if (profile == nullptr)
            REPORT_DEBUG(kTitleUnexpected, "Host editor profile not provided and failed to create "
                                           "a standard grayscale profile.");
        return profile;
    }
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (profile == nullptr)
        REPORT_DEBUG(kTitleUnexpected, "Host editor profile not provided and failed to create a "
                                       "standard color profile.");
    return profile;
}

void CloseProfile(cmsHPROFILE &profile) {
    if (profile != nullptr) cmsCloseProfile(profile);
    profile = nullptr;
}

}  // namespace

bool InitializeColorConversion(const FilterRecord *hostRecord) {
    InitializeTransformCache();
    InstallLittleCmsErrorHandler();
    bool succeeded = true;

    gProfiles.standard = cmsCreate_sRGBProfile();
    if (gProfiles.standard == nullptr) {
        REPORT_DEBUG(kTitleUnexpected, "Could not create the standard profile.");
        succeeded = false;
    }

    gProfiles.hostImage = CreateHostImageProfile(hostRecord);
    if (gProfiles.hostImage == nullptr) succeeded = false;
    SetHostImageProfile(gProfiles.hostImage);

    gProfiles.working = cmsCreate_sRGBProfile();
    if (gProfiles.working == nullptr) {
        REPORT_DEBUG(kTitleUnexpected, "Could not create the working profile.");
        succeeded = false;
    }

    gProfiles.linearWorking = CreateLinearWorkingProfile();
    if (gProfiles.linearWorking == nullptr) {
        REPORT_DEBUG(kTitleUnexpected, "Could not derive the linear working profile.");
        succeeded = false;
    }

    gProfiles.grayWorking = OpenEmbeddedGrayProfile();
    // The gray effects are painted as the colour ones are: in the space an untagged image is
    // taken to be in (sRGB gray, as colour paints in sRGB), so that on an untagged gray image
    // they need no conversion and are screened on the tone curve their light was encoded with.
    gProfiles.standardGray = CreateStandardGrayProfile();
    if (gProfiles.standardGray == nullptr) {
        REPORT_DEBUG(kTitleUnexpected, "Could not create the standard grayscale profile.");
        succeeded = false;
    }
    if (gProfiles.grayWorking == nullptr) {
        REPORT_DEBUG(kTitleUnexpected, "Could not create the grayscale working profile.");
        return false;
    }
    return succeeded;
}

void ReleaseColorConversion() {
    ReleaseTransformCache();
    ReleaseDisplayProfiles();
    // Gamma estimates are keyed by profile handle: forget them before the handles go.
    ReleaseProfileGammaCache();
    SetHostImageProfile(nullptr);
    CloseProfile(gProfiles.standard);
    CloseProfile(gProfiles.working);
    CloseProfile(gProfiles.linearWorking);
    CloseProfile(gProfiles.grayWorking);
    CloseProfile(gProfiles.standardGray);
    CloseProfile(gProfiles.hostImage);
    for (int i = 0; i < gProfiles.hostProfileBlocksUsed; ++i)
        DeallocateBuffer(&gProfiles.hostProfileBlocks[i]);
    gProfiles.hostProfileBlocksUsed = 0;
}

cmsHPROFILE GetStandardProfile() { return gProfiles.standard; }
cmsHPROFILE GetWorkingProfile() { return gProfiles.working; }
cmsHPROFILE GetLinearWorkingProfile() { return gProfiles.linearWorking; }
cmsHPROFILE GetGrayWorkingProfile() { return gProfiles.grayWorking; }
cmsHPROFILE GetStandardGrayProfile() { return gProfiles.standardGray; }
