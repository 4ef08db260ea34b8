// The window that follows the main dialog's OK while the effects are painted into the image and
// handed back: a progress bar and Cancel, so that a user without a terminal sees the work and
// can stop it. Shown on the user-interface thread, which updates it with each progress step.
#pragma once

#include <cstdint>

// Shows the window at once (mapped and painted before it returns); needs the Qt application the
// dialog ran in. Nothing happens without one.
void OpenRenderProgress();
// Shows `step` of `range` and handles the window's events; false once Cancel was pressed. True
// when no window is open.
bool UpdateRenderProgress(uint32_t step, uint32_t range);
// Closes the window, then ends the Qt application made for the dialog (ui/run_main_dialog.h).
void CloseRenderProgress();
bool RenderProgressOpen();
