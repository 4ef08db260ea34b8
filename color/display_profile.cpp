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

std::mutex gDisplayLock;
uintptr_t gProxyWindow = 0;
DisplayProfileEntry gDisplayProfiles[kDisplayProfileCacheSize];
int gDisplayProfileCount = 0;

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

cmsHPROFILE LookUpMonitorLocked(MonitorHandle monitor, double *gamma) {
    for (int i = 0; i < gDisplayProfileCount; ++i) {
        if (gDisplayProfiles[i].monitor == monitor) {
            *gamma = gDisplayProfiles[i].gamma;
            return gDisplayProfiles[i].profile;
        }
    }
    cmsHPROFILE profile = OpenMonitorProfile(monitor);
    if (profile == nullptr) {
        REPORT_DEBUG(kTitleUnexpected,
                     "Could not get a display color profile for the current monitor.");
        return StandardWithFallbackGamma(gamma);
    }
    if (!HasPlausibleToneCurve(profile)) {
        // Its transforms would carry the damage into every preview colour.
        REPORT_DEBUG(kTitleUnexpected, "The display color profile's tone curve is damaged; the "
                                       "standard profile is used instead.");
        cmsCloseProfile(profile);
        return StandardWithFallbackGamma(gamma);
    }
    if (gDisplayProfileCount == kDisplayProfileCacheSize) {
        REPORT_DEBUG(kTitleUnexpected, "The display profile cache is full.");
        cmsCloseProfile(profile);
        return StandardWithFallbackGamma(gamma);
    }
    const double estimate = EstimateProfileGamma(profile);
    gDisplayProfiles[gDisplayProfileCount++] = {monitor, profile, estimate};
    *gamma = estimate;
    return profile;
}

}  // namespace

bool InitializeDisplayColorConversion(uintptr_t proxyWindow) {
    {
        std::lock_guard lock(gDisplayLock);
        gProxyWindow = proxyWindow;
    }
    double gamma = 0.0;
    return GetDisplayProfile(&gamma) != nullptr;
}

cmsHPROFILE GetDisplayProfile(double *gamma) {
    MonitorHandle monitor = 0;
    {
        std::lock_guard lock(gDisplayLock);
        if (ConnectToDisplay()) monitor = MonitorOfWindow(gProxyWindow);
    }
    if (monitor == 0) {
        REPORT_DEBUG(kTitleUnexpected, "Could not get a handle for the current monitor.");
        return StandardWithFallbackGamma(gamma);
    }
    return GetDisplayProfileOfMonitor(monitor, gamma);
}

cmsHPROFILE GetDisplayProfileOfMonitor(MonitorHandle monitor, double *gamma) {
    std::lock_guard lock(gDisplayLock);
    ConnectToDisplay();
    return LookUpMonitorLocked(monitor, gamma);
}

void ReleaseDisplayProfiles() {
    std::lock_guard lock(gDisplayLock);
    for (int i = 0; i < gDisplayProfileCount; ++i) cmsCloseProfile(gDisplayProfiles[i].profile);
    gDisplayProfileCount = 0;
    gProxyWindow = 0;
    DisconnectFromDisplay();
}
