// The fan-out of one parallel step over the workers: the worker-count rule, the band rule
// (DivideIntoBands, runtime/worker_threads.h) and one start-and-wait that the colour strips and
// the final render's shape variants and painting strips use; the analysis' bands run through it
// too (ParallelRows, runtime/parallel_rows.h). Tasks stop early once the run's result is set.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/worker_threads.h"

// The worker-count rule of a step: `forced` when it is not 0, else the worker count
// (GetWorkerThreadCount), at least 1.
uint32_t StepWorkerCount(uint32_t forced);

enum class StepOutcome { Done, StartFailed, WaitFailed };

// What a step does when its start or its wait fails; each runs on the waiting thread.
struct StepFailureHandlers {
    // Runs before the threads that did start are waited for without alerts.
    std::function<void()> startFailed;
    // Runs when the wait gave up; with progress, a cancel (-128) is then waited out without
    // alerts.
    std::function<void()> waitFailed;
};

// Starts one worker thread per block and waits for all of them: alertably with progress (the
// progress calls the workers queue are shown on this thread, and an error or cancel ends the
// wait early), else plainly. The blocks stay for the caller to destroy.
StepOutcome RunParallelStep(ThreadBlock *blocks, uint64_t count, bool withProgress,
                            const StepFailureHandlers &onFailure = {});
