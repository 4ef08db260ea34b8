/*
 * Chooses the worker count for a step and runs one start-and-wait over a set of thread blocks.
 * Spawn and wait failures are turned into a StepOutcome after the caller's handlers run.
 */
#include "runtime/parallel_step.h"

#include <algorithm>

#include "runtime/run_status.h"

uint32_t StepWorkerCount(uint32_t forced) {
    return forced ? forced : std::max<uint32_t>(GetWorkerThreadCount(), 1);
}

StepOutcome RunParallelStep(ThreadBlock *blocks, uint64_t count, bool withProgress,
                            const StepFailureHandlers &onFailure) {
    if (!SpawnMultipleThreads(blocks, count)) {
        if (onFailure.startFailed) onFailure.startFailed();
        WaitForMultipleThreads(blocks, count, false);
        return StepOutcome::StartFailed;
    }
    if (WaitForMultipleThreads(blocks, count, withProgress)) return StepOutcome::Done;
    if (onFailure.waitFailed) onFailure.waitFailed();
    // On a cancel the alertable wait returns early, so the workers are waited for again without
    // progress before returning.
    if (withProgress && CurrentResult() == kHostUserCanceledErr)
        WaitForMultipleThreads(blocks, count, false);
    return StepOutcome::WaitFailed;
}
