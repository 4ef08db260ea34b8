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

// A monitor without a usable profile is remembered with none (the standard profile stands in),
// so that it is looked up, and reported, once.
cmsHPROFILE Remember(MonitorHandle monitor, cmsHPROFILE profile, double *gamma) {
    if (gDisplayProfileCount == kDisplayProfileCacheSize) {
        REPORT_DEBUG(kTitleUnexpected, "The display profile cache is full.");
        if (profile) cmsCloseProfile(profile);
        return StandardWithFallbackGamma(gamma);
    }
    const double estimate = profile ? EstimateProfileGamma(profile) : kFallbackDisplayGamma;
    gDisplayProfiles[gDisplayProfileCount++] = {monitor, profile, estimate};
    *gamma = estimate;
    return profile ? profile : GetStandardProfile();
}

cmsHPROFILE LookUpMonitorLocked(MonitorHandle monitor, double *gamma) {
    // No monitor (no display): the standard profile, which is no fault worth a log line.
    if (monitor == 0) return StandardWithFallbackGamma(gamma);
    for (int i = 0; i < gDisplayProfileCount; ++i) {
        if (gDisplayProfiles[i].monitor == monitor) {
            *gamma = gDisplayProfiles[i].gamma;
            return gDisplayProfiles[i].profile ? gDisplayProfiles[i].profile : GetStandardProfile();
        }
    }
    cmsHPROFILE profile = OpenMonitorProfile(monitor);
    if (profile == nullptr) {
        REPORT_DEBUG(kTitleUnexpected,
                     "Could not get a display color profile for the current monitor.");
        return Remember(monitor, nullptr, gamma);
    }
    if (!HasPlausibleToneCurve(profile)) {
        // Its transforms would carry the damage into every preview colour.
        REPORT_DEBUG(kTitleUnexpected, "The display color profile's tone curve is damaged; the "
                                       "standard profile is used instead.");
        cmsCloseProfile(profile);
        return Remember(monitor, nullptr, gamma);
    }
    return Remember(monitor, profile, gamma);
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

MonitorHandle MonitorOfProxyWindow(uintptr_t window) {
    std::lock_guard lock(gDisplayLock);
    return ConnectToDisplay() ? MonitorOfWindow(window) : 0;
}

void ReleaseDisplayProfiles() {
    std::lock_guard lock(gDisplayLock);
    for (int i = 0; i < gDisplayProfileCount; ++i)
        if (gDisplayProfiles[i].profile) cmsCloseProfile(gDisplayProfiles[i].profile);
    gDisplayProfileCount = 0;
    gProxyWindow = 0;
    DisconnectFromDisplay();
}
