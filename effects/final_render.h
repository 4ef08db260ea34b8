// The final render: waits for the star analysis, generates the shape variants the painted stars
// need, paints and screens the effects strip by strip on worker threads, and writes the image
// back to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "effects/filter_run.h"
#include "effects/rendering_parameters.h"
#include "image/image.h"

// Renders into the run's image and hands it back through run.writeImage. Returns the run's
// result (runtime/run_status.h) after the hand-back, or the pending result when a stage failed
// (the image is then not handed back).
int16_t ProcessImage(const FilterRun &run);

// The quarter-pixel offsets whose shape variants a stage generates, taken one after another by
// its tasks: as many tasks as workers, so that only that many variants are being built (each
// with its pixel list in memory) at a time.
struct SubShapeQueue {
    std::vector<std::pair<int32_t, int32_t>> offsets;  // (xq, yq)
    std::atomic<uint64_t> next{0};
};
struct SubShapeTaskArguments {
    SubShapeQueue *queue;
};
uint32_t CreateSubShapeTask(void *arguments);

// The strips of one painting stage, taken one after another by the painting tasks.
struct PaintingStripQueue {
    std::vector<ImageRect> strips;
    std::atomic<uint64_t> next{0};
    uint64_t stepsPerPass = 0;  // progress of each effect pass over all strips
};

struct PaintingTaskArguments {
    Image *image;
    const RenderingParameterSet *parameters;
    ImageRect strip;  // right and bottom exclusive; painted alone when there is no queue
    PaintingStripQueue *queue;  // when set, the task paints strips from it until none is left
};
uint32_t GenerateEffectsIntoHostImageTask(void *arguments);

// Painting threads: 0 (the default) follows the worker-thread count.
void SetPaintingThreadCount(uint32_t count);
// Rows of a painting strip (at most; fewer when the image divided by the workers is smaller);
// 0 restores the default.
inline constexpr uint32_t kPaintingStripRows = 64;
void SetPaintingStripRows(uint32_t rows);
