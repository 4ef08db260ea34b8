// The host's progress bar: the run's progress (runtime/run_progress.h) shown through the
// filter record's progress and abort procedures.
#pragma once

#include "runtime/run_progress.h"

// Initialises the run's progress with the host's progress bar as its display.
void InitializeImageEditorProgressBar();
void ShutdownImageEditorProgressBar();
