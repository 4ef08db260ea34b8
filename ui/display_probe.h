// Whether an X server answers on DISPLAY (kept apart from Qt: Xlib's macros clash with it).
#pragma once

bool XServerReachable();

// A connection of the render thread's own to the X server of DISPLAY (null without one), and
// its end; the window path draws into the proxy's X window through it.
void *OpenRenderDisplay();
void CloseRenderDisplay(void *display);
// Waits until the X server has handled every request sent on `display` (an Xlib Display).
void SyncDisplay(void *display);
