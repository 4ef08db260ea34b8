// The colour profile of the monitor that the proxy window is on, and its gamma. Profiles of
// monitors are opened once and cached (16 monitors); without a display, or when a monitor has
// no profile, the standard profile with gamma 2.2 stands in.
#pragma once

#include <cstdint>

#include <lcms2.h>

// A monitor: 0 when there is none, else its index + 1.
using MonitorHandle = uintptr_t;

inline constexpr int kDisplayProfileCacheSize = 16;
inline constexpr double kFallbackDisplayGamma = 2.2;

// Records the proxy window (an X11 window id, 0 for none) and looks its monitor's profile up
// once; false only when not even the standard profile can be returned.
bool InitializeDisplayColorConversion(uintptr_t proxyWindow);
cmsHPROFILE GetDisplayProfile(double *gamma);
// The cached lookup for one monitor, as GetDisplayProfile does it once the monitor is known.
cmsHPROFILE GetDisplayProfileOfMonitor(MonitorHandle monitor, double *gamma);
// The monitor the window (an X11 window id; 0: none) is on, 0 without a display.
MonitorHandle MonitorOfProxyWindow(uintptr_t window);
// Closes every display profile and the display connection; forgets the proxy window.
void ReleaseDisplayProfiles();
