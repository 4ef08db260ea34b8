// The window that stays on screen while `vexolite edit` writes its result: a busy bar and
// Cancel, for a user who started the editor from a file manager and sees no terminal. The write
// runs on a thread of its own so that the window keeps answering; Cancel asks it to stop at its
// next check, as Ctrl+C does.
#pragma once

#include <functional>
#include <string>

// Runs `write` and returns what it returns. With a display, the window "Vexolite Pro 3 - Writing
// the Image" shows `fileName` meanwhile and its Cancel (also Esc and the close button) calls
// `cancel` once; without one, `write` just runs.
bool WriteWithProgressWindow(const std::string &fileName, const std::function<bool()> &write,
                             const std::function<void()> &cancel);
