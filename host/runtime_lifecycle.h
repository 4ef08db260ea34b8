// Bringing the module's runtime up around the host's calls and down again.
#pragma once

#include <cstdint>

void InitializeRuntime(intptr_t hostWindow, bool acquireSuites);
void ShutdownRuntime();
// Makes a window the owner of message boxes (only on the user-interface thread, only for a
// window); returns the previous owner, or 0 when nothing changed.
intptr_t SetMessageBoxParent(intptr_t window);
// Used by every selector that ends with an error.
void CleanupOnError();
// Prepares the user interface; true when it can run.
bool InitUI();
void UninitializeUI();
