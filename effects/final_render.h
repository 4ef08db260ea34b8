// The final render: waits for the star analysis, generates the shape variants the painted stars
// need, paints and screens the effects strip by strip on worker threads, and writes the image
// back to the host.
#pragma once

#include <cstdint>

#include "effects/filter_run.h"
#include "effects/rendering_parameters.h"
#include "image/image.h"

// Renders into the run's image and hands it back through run.writeImage. Returns the run's
// result (runtime/run_status.h) after the hand-back, or the pending result when a stage failed
// (the image is then not handed back).
int16_t ProcessImage(const FilterRun &run);

struct SubShapeTaskArguments {
    int64_t xq, yq;
};
uint32_t CreateSubShapeTask(void *arguments);

struct PaintingTaskArguments {
    Image *image;
    const RenderingParameterSet *parameters;
    ImageRect strip;  // right and bottom exclusive
};
uint32_t GenerateEffectsIntoHostImageTask(void *arguments);

// Painting threads: 0 (the default) follows the worker-thread count.
void SetPaintingThreadCount(uint32_t count);
