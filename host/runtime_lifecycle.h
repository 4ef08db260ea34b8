// Bringing the module's runtime up around the host's calls and down again.
#pragma once

#include <cstdint>

void InitializeRuntime(intptr_t hostWindow, bool acquireSuites);
void ShutdownRuntime();
// Used by every selector that ends with an error.
void CleanupOnError();
// Prepares the user interface; true when it can run.
bool InitUI();
void UninitializeUI();
