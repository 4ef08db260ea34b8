// One fan-out for every parallel step: a callable and a range of rows (or of any indices, such
// as shape variants) split into bands, each band run on a worker thread, and one wait. A single
// band runs on the calling thread. Bodies stop early once the run's result is set.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/parallel_step.h"
#include "runtime/worker_threads.h"

// What one band is handed: its rows [top, bottom) and its place among the bands.
struct RowBandTask {
    RowBand rows;
    uint64_t index;
    uint64_t count;
};

struct ParallelRowsOptions {
    // At most this many bands; 0 takes the worker count (StepWorkerCount(0)).
    uint64_t maxBands = 0;
    // Waits alertably, showing the progress the workers queue (see RunParallelStep).
    bool withProgress = false;
    StepFailureHandlers onFailure = {};
};

// Splits [top, bottom) with DivideIntoBands and runs body(task) for every band; returns when
// all have ended. An empty range runs nothing and is Done.
StepOutcome ParallelRows(int64_t top, int64_t bottom,
                         const std::function<void(const RowBandTask &)> &body,
                         const ParallelRowsOptions &options = {});
