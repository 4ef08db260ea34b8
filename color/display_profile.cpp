// The display profile cache: 16 entries of (monitor, profile, estimated gamma), filled on the
// first lookup of each monitor and kept until release. The render thread and the user-interface
// thread both look profiles up, so the cache and the display connection share one lock.
#include "color/display_profile.h"

#include <cerrno>
#include <mutex>

#include "color/color_management.h"
#include "color/x11_monitor.h"
#include "image/profile_gamma.h"
#include "runtime/debug_report.h"

namespace {

struct DisplayProfileEntry {
    MonitorHandle monitor;
    cmsHPROFILE profile;
    double gamma;
};

// The proxy window whose monitor is asked for, and the profiles of the monitors seen: the first
// `count` of `entries`.
struct DisplayProfileCache {
    std::mutex lock;
    uintptr_t proxyWindow = 0;
    DisplayProfileEntry entries[kDisplayProfileCacheSize];
    int count = 0;
};

DisplayProfileCache gDisplayProfiles;

cmsHPROFILE StandardWithFallbackGamma(double *gamma) {
    *gamma = kFallbackDisplayGamma;
    return GetStandardProfile();
}

void ReportMonitorProfileFailure(MonitorProfileResult result) {
    switch (result) {
        case MONITORPROFILE_NO_MONITOR:
            REPORT_DEBUG(kTitleUnexpected, "Could not get information for the specified monitor.");
            break;
        case MONITORPROFILE_QUERY_FAILED:
            REPORT_DEBUG(kTitleUnexpected,
                         "Could not get the size of the buffer to contain the profile name.");
            break;
        case MONITORPROFILE_NO_MEMORY:
            REPORT_DEBUG(kTitleUnexpected, "Could not get specified color space.");
            break;
        case MONITORPROFILE_READ_FAILED:
            REPORT_DEBUG(kTitleUnexpected, "Could not get color space name.");
            break;
        default:
            break;
    }
}

// The monitor's own profile, opened from the bytes the display publishes; null when none.
cmsHPROFILE OpenMonitorProfile(MonitorHandle monitor) {
    TrackedBuffer bytes;
    const MonitorProfileResult result = ReadMonitorProfile(monitor, &bytes);
    cmsHPROFILE profile = nullptr;
    if (result == MONITORPROFILE_FOUND) {
        errno = 0;
        profile = cmsOpenProfileFromMem(bytes.data, cmsUInt32Number(bytes.size));
        if (profile == nullptr)
            REPORT_SYSTEM(errno, kTitleUnexpected, "Could not open monitor color profile.");
    } else {
        ReportMonitorProfileFailure(result);
    }
    DeallocateBuffer(&bytes);
    return profile;
}

// Why the monitor's profile cannot take the preview's colours, or null when it can: it must be an
// RGB output profile whose tone curve is sound (a damaged one would carry its damage into every
// colour) and from which Little CMS builds the transform the preview uses.
const char *UnusableAsDisplayProfile(cmsHPROFILE profile) {
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass)
        return "it is not a device profile";
    if (cmsGetColorSpace(profile) != cmsSigRgbData) return "it is not an RGB profile";
    if (!HasPlausibleToneCurve(profile)) return "its tone curve is damaged";
    cmsHPROFILE standard = GetStandardProfile();
    cmsHTRANSFORM probe = standard ? cmsCreateTransform(standard, TYPE_RGB_16, profile, TYPE_RGB_16,
                                                        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                                   : nullptr;
    if (probe == nullptr) return "no transform can be built into it";
    cmsDeleteTransform(probe);
    return nullptr;
}

// A monitor without a usable profile is remembered with none (the standard profile stands in),
// so that it is looked up, and reported, once.
cmsHPROFILE Remember(MonitorHandle monitor, cmsHPROFILE profile, double *gamma) {
    if (gDisplayProfiles.count == kDisplayProfileCacheSize) {
        REPORT_DEBUG(kTitleUnexpected, "The display profile cache is full.");
        if (profile) cmsCloseProfile(profile);
        return StandardWithFallbackGamma(gamma);
    }
    const double estimate = profile ? EstimateProfileGamma(profile) : kFallbackDisplayGamma;
    gDisplayProfiles.entries[gDisplayProfiles.count++] = {monitor, profile, estimate};
    *gamma = estimate;
    return profile ? profile : GetStandardProfile();
}

cmsHPROFILE LookUpMonitorLocked(MonitorHandle monitor, double *gamma) {
    // No monitor (no display): the standard profile, which is no fault worth a log line.
    if (monitor == 0) return StandardWithFallbackGamma(gamma);
    for (int i = 0; i < gDisplayProfiles.count; ++i) {
        const DisplayProfileEntry &entry = gDisplayProfiles.entries[i];
        if (entry.monitor == monitor) {
            *gamma = entry.gamma;
            return entry.profile ? entry.profile : GetStandardProfile();
        }
    }
    cmsHPROFILE profile = OpenMonitorProfile(monitor);
    if (profile == nullptr) {
        REPORT_DEBUG(kTitleUnexpected,
                     "Could not get a display color profile for the current monitor.");
        return Remember(monitor, nullptr, gamma);
    }
    if (const char *why = UnusableAsDisplayProfile(profile)) {
        // One line, and the preview goes on in sRGB: the monitor's profile is no fault of the image.
        REPORT_DEBUG(kTitleWarning, "The monitor's color profile cannot be used (%s); sRGB is used instead.", why);
        cmsCloseProfile(profile);
        return Remember(monitor, nullptr, gamma);
    }
    return Remember(monitor, profile, gamma);
}

}  // namespace

bool InitializeDisplayColorConversion(uintptr_t proxyWindow) {
    {
        std::lock_guard lock(gDisplayProfiles.lock);
        gDisplayProfiles.proxyWindow = proxyWindow;
    }
    double gamma = 0.0;
    return GetDisplayProfile(&gamma) != nullptr;
}

cmsHPROFILE GetDisplayProfile(double *gamma) {
    MonitorHandle monitor = 0;
    {
        std::lock_guard lock(gDisplayProfiles.lock);
        if (ConnectToDisplay()) monitor = MonitorOfWindow(gDisplayProfiles.proxyWindow);
    }
    if (monitor == 0) {
        REPORT_DEBUG(kTitleUnexpected, "Could not get a handle for the current monitor.");
        return StandardWithFallbackGamma(gamma);
    }
    return GetDisplayProfileOfMonitor(monitor, gamma);
}

cmsHPROFILE GetDisplayProfileOfMonitor(MonitorHandle monitor, double *gamma) {
    std::lock_guard lock(gDisplayProfiles.lock);
    ConnectToDisplay();
    return LookUpMonitorLocked(monitor, gamma);
}

MonitorHandle MonitorOfProxyWindow(uintptr_t window) {
    std::lock_guard lock(gDisplayProfiles.lock);
    return ConnectToDisplay() ? MonitorOfWindow(window) : 0;
}

void ReleaseDisplayProfiles() {
    std::lock_guard lock(gDisplayProfiles.lock);
    for (int i = 0; i < gDisplayProfiles.count; ++i)
        if (cmsHPROFILE profile = gDisplayProfiles.entries[i].profile) cmsCloseProfile(profile);
    gDisplayProfiles.count = 0;
    gDisplayProfiles.proxyWindow = 0;
    DisconnectFromDisplay();
}
