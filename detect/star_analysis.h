// The data initialisation task: finds the stars of the host image on its own thread (peak pass,
// quarter-size pass, full-size pass, each in parallel bands), fills the light source table and
// sets the "data initialization complete" event.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/image.h"
#include "platform/sync.h"

// Raised to stop the analysis at its next check.
extern std::atomic<bool> gTerminateAnalysis;
// Rows analysed so far, and the rows all passes will analyse.
extern std::atomic<int64_t> gAnalysisRowsDone;
extern int64_t gAnalysisRowsTotal;
extern platform::Event *DataInitializationCompleteEvent;

// Start, step 6: creates the event and the flood-fill mutex and starts the task on the source
// (the host image). False (and *gResult -1715) when the event or the thread could not be made.
bool StartLightSourceTableInitialization(const Image *source);
// Start, step 9: stops and waits for the task, closes its handles and empties the table.
void StopLightSourceTableInitialization();
// Waits for the "data initialization complete" event.
void WaitForLightSourceTableInitialization();

uint32_t InitializeDataTask(void *unused);

// Band threads per pass: 0 follows the worker-thread count.
void SetAnalysisThreadCount(uint32_t count);
