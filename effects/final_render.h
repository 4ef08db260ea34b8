// The final render: waits for the star analysis, makes the effect run of the record, generates
// the shape variants the painted stars need, paints and screens the effects strip by strip on
// worker threads, and writes the image back to the host.
#pragma once

#include <cstdint>

#include "effects/filter_run.h"

// Renders into the run's image and hands it back through run.writeImage. Returns the run's
// result (runtime/run_status.h) after the hand-back, or the pending result when a stage failed
// (the image is then not handed back).
int16_t ProcessImage(const FilterRun &run);
