// Monitors and their ICC profiles as the X server publishes them: the profile of monitor n is
// the "_ICC_PROFILE" property (n = 0) or "_ICC_PROFILE_n" of the root window.
#pragma once

#include <cstdint>

#include "color/display_profile.h"
#include "image/tracked_buffer.h"

// Opens the connection to the display named by the environment; false when there is none.
bool ConnectToDisplay();
void DisconnectFromDisplay();

// The monitor that shows the window (the XRandR monitor holding its centre, else its screen),
// the first monitor for window 0; 0 when there is no display or the window is unknown.
MonitorHandle MonitorOfWindow(uintptr_t window);

enum MonitorProfileResult {
    MONITORPROFILE_FOUND,
    MONITORPROFILE_NONE,            // the monitor publishes no profile
    MONITORPROFILE_NO_MONITOR,      // no display or no such monitor
    MONITORPROFILE_QUERY_FAILED,    // the size of the property could not be asked for
    MONITORPROFILE_NO_MEMORY,       // no buffer for the bytes
    MONITORPROFILE_READ_FAILED,     // the property could not be read
};
// Reads the monitor's profile bytes into `bytes` (its size is set to their length).
MonitorProfileResult ReadMonitorProfile(MonitorHandle monitor, TrackedBuffer *bytes);
