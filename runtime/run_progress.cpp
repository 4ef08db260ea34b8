// The units, steps and queued calls of a run's progress.
#include "runtime/run_progress.h"

#include <atomic>
#include <cerrno>

#include "platform/sync.h"
#include "platform/thread_identity.h"
#include "runtime/debug_report.h"
#include "runtime/run_status.h"

namespace {

// Holds the section for one scope; does nothing while progress is not initialised.
class SectionLock {
public:
    explicit SectionLock(platform::CriticalSection *section) : section_(section) {
        if (section_) platform::EnterCriticalSection(section_);
    }
    ~SectionLock() {
        if (section_) platform::LeaveCriticalSection(section_);
    }
    SectionLock(const SectionLock &) = delete;
    SectionLock &operator=(const SectionLock &) = delete;

private:
    platform::CriticalSection *section_;
};

// The progress of the module's runs: one record, since every run reports to the same display.
struct RunProgress {
    platform::CriticalSection *ProgressComputationSection = nullptr;
    std::atomic<uint32_t> userInterfaceThreadId{0};
    ProgressDisplay progressDisplay = nullptr;
    // Once a run has started, steps go to the user-interface thread as queued calls for the
    // rest of the module's life.
    bool queuedMode = false;

    // Counters of the current run, guarded by ProgressComputationSection.
    uint32_t stepsDone = 0;
    uint32_t unitsAccumulated = 0;
    uint32_t unitsPerStep = 1;
    uint32_t progressRange = 0;
};

RunProgress progress;

}  // namespace

ProgressPlan PlanProgress(uint32_t totalUnits) {
    if (totalUnits > 100) return {100, totalUnits / 100};
    return {totalUnits, 1};
}

void InitializeRunProgress(ProgressDisplay display) {
    if (!progress.ProgressComputationSection) {
        progress.ProgressComputationSection = platform::InitializeCriticalSection(1024);
        if (!progress.ProgressComputationSection) {
            REPORT_SYSTEM(errno, kTitleUnexpected,
                          "Could not create 'ProgressComputationSection' critical section.");
            SetResultIfNoError(kHostMemFullErr);
            return;
        }
    }
    progress.progressDisplay = display;
    // Queued calls for the host are delivered to the thread that initialised progress.
    progress.userInterfaceThreadId = CurrentThreadId();
    platform::EnableUserCallQueue();
    SectionLock lock(progress.ProgressComputationSection);
    progress.stepsDone = 0;
    progress.unitsAccumulated = 0;
    progress.unitsPerStep = 1;
    progress.progressRange = 0;
}

void ShutdownRunProgress() {
    if (!progress.ProgressComputationSection) return;
    platform::DeleteCriticalSection(progress.ProgressComputationSection);
    progress.ProgressComputationSection = nullptr;
}

bool StartImageEditorProgress(uint32_t totalUnits) {
    const ProgressPlan plan = PlanProgress(totalUnits);
    {
        SectionLock lock(progress.ProgressComputationSection);
        progress.queuedMode = true;
        progress.stepsDone = 0;
        progress.unitsAccumulated = 0;
        progress.progressRange = plan.range;
        progress.unitsPerStep = plan.unitsPerStep;
    }
    return DisplayImageEditorProgressBar(0, plan.range);
}

bool AdvanceImageEditorProgress(uint32_t units) {
    uint32_t newStep = 0;
    uint32_t range = 0;
    {
        SectionLock lock(progress.ProgressComputationSection);
        progress.unitsAccumulated += units;
        bool stepCompleted = false;
        while (progress.unitsPerStep > 0 && progress.unitsAccumulated >= progress.unitsPerStep) {
            progress.unitsAccumulated -= progress.unitsPerStep;
            ++progress.stepsDone;
            stepCompleted = true;
        }
        if (!stepCompleted) return true;
        newStep = progress.stepsDone;
        range = progress.progressRange;
        // A step made on the user-interface thread itself (a stage of one task runs there) is
        // shown at once below.
        if (progress.queuedMode && CurrentThreadId() != progress.userInterfaceThreadId) {
            // Queued inside the section so that the steps arrive in the order they were made.
            if (!platform::QueueUserCall(progress.userInterfaceThreadId, [newStep] {
                    DisplayCurrentImageEditorProgress_APC(newStep);
                })) {
                REPORT_DEBUG(kTitleUnexpected, "AdvanceImageEditorProgress() - Could not queue "
                                               "progress bar update to APC queue.");
                return false;
            }
            return true;
        }
    }
    return DisplayImageEditorProgressBar(newStep, range);
}

bool DisplayImageEditorProgressBar(uint32_t step, uint32_t range) {
    if (CurrentThreadId() != progress.userInterfaceThreadId) {
        REPORT_DEBUG(kTitleUnexpected,
                     "DisplayImageEditorProgressBar() - Function was not called from UI thread.");
        return false;
    }
    return progress.progressDisplay ? progress.progressDisplay(step, range) : true;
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
    SectionLock lock(progress.ProgressComputationSection);
    return progress.stepsDone;
}

uint32_t CurrentProgressRange() {
    SectionLock lock(progress.ProgressComputationSection);
    return progress.progressRange;
}
