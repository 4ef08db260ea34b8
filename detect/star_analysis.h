// The star analysis of one image: the data initialisation task finds the stars on its own
// thread (the analysis images, whose full-size fill also takes the peak, then the quarter-size
// pass and the full-size pass, each in parallel bands), fills the
// analysis' light source table and sets its "data initialization complete" event. Everything
// a run of it touches is a member: the table, the progress, the stop, the event, the task's
// state and the source the shape statistics read. Whoever owns the object hands it (or its
// table) down to the dialog, the preview and the final render.
#pragma once

#include <atomic>
#include <cstdint>

#include "detect/analysis_templates.h"
#include "detect/light_source_table.h"
#include "detect/shape.h"
#include "image/image.h"
#include "platform/sync.h"

// What the passes of one analysis share besides the table.
struct AnalysisTask {
    const Image *source = nullptr;
    platform::Mutex *floodFillMutex = nullptr;
    platform::Thread *thread = nullptr;
    double coarseScaleX = 0.25, coarseScaleY = 0.25;
    double fineScaleX = 1.0, fineScaleY = 1.0;
    uint32_t peak = 0;
    AnalysisTemplates templates;
};

class StarAnalysis {
public:
    StarAnalysis() = default;
    StarAnalysis(const StarAnalysis &) = delete;
    StarAnalysis &operator=(const StarAnalysis &) = delete;
    // Stops a task still running and frees the table.
    ~StarAnalysis() { StopLightSourceTableInitialization(); }

    // Creates the event and the flood-fill mutex and starts the task on the source, which must
    // stay as it is until the analysis is stopped. False (and the run's result -1715) when the
    // event or the thread could not be made.
    bool StartLightSourceTableInitialization(const Image *source);
    // Waits for the "data initialization complete" event; returns at once when not started.
    void WaitForLightSourceTableInitialization() const;
    // Stops and waits for the task, closes its handles and empties the table; the object can
    // then be started again.
    void StopLightSourceTableInitialization();

    // The stars found; complete once the event is set.
    LightSourceTable lightSourceTable;
    // Rows analysed so far, and the rows all passes will analyse (set before the task starts).
    std::atomic<int64_t> analysisRowsDone{0};
    int64_t analysisRowsTotal = 0;
    // Raised to stop the task at its next check.
    std::atomic<bool> terminateAnalysis{false};
    // Set by the task when it ends, whatever happened; null while not started.
    platform::Event *DataInitializationCompleteEvent = nullptr;
    // Band threads per pass: 0 follows the worker-thread count. Set before starting.
    uint32_t threadCountOverride = 0;

    // The task's own state, and the analysis image the shape statistics of the current pass read.
    AnalysisTask task;
    ShapeAnalysisSource source;

private:
    static uint32_t InitializeDataTask(void *analysis);
};
