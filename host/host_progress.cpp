#include "host/host_progress.h"

#include <mutex>

#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "runtime/debug_report.h"

namespace {

// Counters of the current run, guarded by ProgressComputationSection.
std::mutex ProgressComputationSection;
uint32_t stepsDone = 0;
uint32_t unitsAccumulated = 0;
uint32_t unitsPerStep = 1;
uint32_t progressRange = 0;

}  // namespace

ProgressPlan PlanProgress(uint32_t totalUnits) {
    if (totalUnits > 100) return {100, totalUnits / 100};
    return {totalUnits, 1};
}

void InitializeImageEditorProgressBar() {
    std::lock_guard lock(ProgressComputationSection);
    stepsDone = 0;
    unitsAccumulated = 0;
    unitsPerStep = 1;
    progressRange = 0;
}

void ShutdownImageEditorProgressBar() {}

bool StartImageEditorProgress(uint32_t totalUnits) {
    ProgressPlan plan = PlanProgress(totalUnits);
    {
        std::lock_guard lock(ProgressComputationSection);
        stepsDone = 0;
        unitsAccumulated = 0;
        progressRange = plan.range;
        unitsPerStep = plan.unitsPerStep;
    }
    return DisplayImageEditorProgressBar(0, plan.range);
}

bool AdvanceImageEditorProgress(uint32_t units) {
    uint32_t newStep = 0;
    bool stepCompleted = false;
    {
        std::lock_guard lock(ProgressComputationSection);
        unitsAccumulated += units;
        while (unitsPerStep > 0 && unitsAccumulated >= unitsPerStep) {
            unitsAccumulated -= unitsPerStep;
            ++stepsDone;
            stepCompleted = true;
        }
        newStep = stepsDone;
    }
    if (!stepCompleted) return true;
    return DisplayImageEditorProgressBar(newStep, CurrentProgressRange());
}

bool DisplayImageEditorProgressBar(uint32_t step, uint32_t range) {
    if (!IsUserInterfaceThread()) {
        REPORT_DEBUG(kTitleUnexpected,
                     "DisplayImageEditorProgressBar() - Function was not called from UI thread.");
        return false;
    }
    if (gFilterRecord->progressProc) gFilterRecord->progressProc(int32_t(step), int32_t(range));
    return !(gFilterRecord->abortProc && gFilterRecord->abortProc());
}

void DisplayCurrentImageEditorProgress_APC(uint32_t step) {
    if (!DisplayImageEditorProgressBar(step, CurrentProgressRange())) {
        SetResultIfNoError(kHostUserCanceledErr);
        REPORT_TRACE("DisplayImageEditorProgressBar returned false in "
                     "DisplayCurrentImageEditorProgress_APC(), *gResult set to %d.",
                     CurrentResult());
    }
}

uint32_t CurrentProgressStep() {
    std::lock_guard lock(ProgressComputationSection);
    return stepsDone;
}

uint32_t CurrentProgressRange() {
    std::lock_guard lock(ProgressComputationSection);
    return progressRange;
}
