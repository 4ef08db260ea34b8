// The host's progress bar. Any thread may report units of work; the host is only ever called
// on the user-interface thread (the one that initialised progress). From the first run on,
// each new step is queued to that thread and shown when it next waits alertably.
#pragma once

#include <cstdint>

void InitializeImageEditorProgressBar();
void ShutdownImageEditorProgressBar();
bool StartImageEditorProgress(uint32_t totalUnits);
bool AdvanceImageEditorProgress(uint32_t units);
bool DisplayImageEditorProgressBar(uint32_t step, uint32_t range);
void DisplayCurrentImageEditorProgress_APC(uint32_t step);

// The current run, for the steps shown after each written tile.
uint32_t CurrentProgressStep();
uint32_t CurrentProgressRange();

// Step arithmetic of one run: the range (at most 100 steps) and the units that make one step.
struct ProgressPlan {
    uint32_t range;
    uint32_t unitsPerStep;
};
ProgressPlan PlanProgress(uint32_t totalUnits);
