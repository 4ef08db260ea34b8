// The progress of a run. Any thread may report units of work; steps are shown only on the
// user-interface thread (the one that initialised progress): from the first run on, each new
// step is queued to that thread and shown when it next waits alertably. Who shows a step is
// installed by the owner of the run (host/host_progress.cpp: the host's progress bar).
#pragma once

#include <cstdint>

// Shows `step` of `range`; false when the user asked to stop.
using ProgressDisplay = bool (*)(uint32_t step, uint32_t range);

// Run on the user-interface thread; `display` null shows nothing and never stops.
void InitializeRunProgress(ProgressDisplay display);
void ShutdownRunProgress();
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
