// ICC profiles as the filter handles an image's profile: opened from memory, its gamma (and
// whether it is plausible) estimated, and transforms to and from the working space built (and
// run on a few pixels) through the transform cache.
#include <lcms2.h>

#include <cstring>

#include "image/profile_gamma.h"
#include "color/transform_cache.h"
#include "color/color_management.h"
#include "runtime/message_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SetMessageSink([](void *, const char *, const char *, uint32_t) {}, nullptr);
    InstallLittleCmsErrorHandler();
    cmsHPROFILE profile = cmsOpenProfileFromMem(data, cmsUInt32Number(size));
    if (!profile) return 0;
    InitializeTransformCache();
    EstimateProfileGamma(profile);
    HasPlausibleToneCurve(profile);
    cmsHPROFILE working = cmsCreate_sRGBProfile();
    const uint32_t formats[] = {TYPE_RGBA_8, TYPE_RGBA_16, TYPE_RGBA_FLT};
    for (uint32_t format : formats) {
        uint8_t pixels[4 * 4 * 4];
        std::memset(pixels, 0x40, sizeof pixels);
        if (cmsHTRANSFORM in = GetColorTransform(profile, format, working, format)) cmsDoTransform(in, pixels, pixels, 4);
        if (cmsHTRANSFORM out = GetColorTransform(working, format, profile, format)) cmsDoTransform(out, pixels, pixels, 4);
    }
    ReleaseTransformCache();
    ReleaseProfileGammaCache();
    cmsCloseProfile(working);
    cmsCloseProfile(profile);
    return 0;
}
