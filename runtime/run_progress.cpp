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

platform::CriticalSection *ProgressComputationSection = nullptr;
std::atomic<uint32_t> userInterfaceThreadId{0};
ProgressDisplay progressDisplay = nullptr;
// Once a run has started, steps go to the user-interface thread as queued calls for the rest
// of the module's life.
bool queuedMode = false;

// Counters of the current run, guarded by ProgressComputationSection.
uint32_t stepsDone = 0;
uint32_t unitsAccumulated = 0;
uint32_t unitsPerStep = 1;
uint32_t progressRange = 0;

}  // namespace

ProgressPlan PlanProgress(uint32_t totalUnits) {
    if (totalUnits > 100) return {100, totalUnits / 100};
    return {totalUnits, 1};
}

void InitializeRunProgress(ProgressDisplay display) {
    if (!ProgressComputationSection) {
        ProgressComputationSection = platform::InitializeCriticalSection(1024);
        if (!ProgressComputationSection) {
            REPORT_SYSTEM(errno, kTitleUnexpected,
                          "Could not create 'ProgressComputationSection' critical section.");
            SetResultIfNoError(kHostMemFullErr);
            return;
        }
    }
    progressDisplay = display;
    // Queued calls for the host are delivered to the thread that initialised progress.
    userInterfaceThreadId = CurrentThreadId();
    platform::EnableUserCallQueue();
    SectionLock lock(ProgressComputationSection);
    stepsDone = 0;
    unitsAccumulated = 0;
    unitsPerStep = 1;
    progressRange = 0;
}

void ShutdownRunProgress() {
    if (!ProgressComputationSection) return;
    platform::DeleteCriticalSection(ProgressComputationSection);
    ProgressComputationSection = nullptr;
}

bool StartImageEditorProgress(uint32_t totalUnits) {
    const ProgressPlan plan = PlanProgress(totalUnits);
    {
        SectionLock lock(ProgressComputationSection);
        queuedMode = true;
        stepsDone = 0;
        unitsAccumulated = 0;
        progressRange = plan.range;
        unitsPerStep = plan.unitsPerStep;
    }
    return DisplayImageEditorProgressBar(0, plan.range);
}

bool AdvanceImageEditorProgress(uint32_t units) {
    uint32_t newStep = 0;
    uint32_t range = 0;
    {
        SectionLock lock(ProgressComputationSection);
        unitsAccumulated += units;
        bool stepCompleted = false;
        while (unitsPerStep > 0 && unitsAccumulated >= unitsPerStep) {
            unitsAccumulated -= unitsPerStep;
            ++stepsDone;
            stepCompleted = true;
        }
        if (!stepCompleted) return true;
        newStep = stepsDone;
        range = progressRange;
        // A step made on the user-interface thread itself (a stage of one task runs there) is
        // shown at once below.
        if (queuedMode && CurrentThreadId() != userInterfaceThreadId) {
            // Queued inside the section so that the steps arrive in the order they were made.
            if (!platform::QueueUserCall(userInterfaceThreadId, [newStep] {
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
    if (CurrentThreadId() != userInterfaceThreadId) {
        REPORT_DEBUG(kTitleUnexpected,
                     "DisplayImageEditorProgressBar() - Function was not called from UI thread.");
        return false;
    }
    return progressDisplay ? progressDisplay(step, range) : true;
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
    SectionLock lock(ProgressComputationSection);
    return stepsDone;
}

uint32_t CurrentProgressRange() {
    SectionLock lock(ProgressComputationSection);
    return progressRange;
}
