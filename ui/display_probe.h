// Whether an X server answers on DISPLAY (kept apart from Qt: Xlib's macros clash with it).
#pragma once

bool XServerReachable();
