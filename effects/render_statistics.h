// Where the time of the last final render went, for the benchmark and the log: wall-clock
// milliseconds per stage, and the tracked-buffer peak when the render ended.
#pragma once

#include <cstdint>

struct RenderStatistics {
    double analysisWaitMs = 0;      // waiting for the star analysis to finish
    double shapesMs = 0;            // generating the shape variants
    double paintingMs = 0;          // painting, converting and screening all strips
    double colorConversionMs = 0;   // of which: converting the tiles, summed over the strips
    double writeMs = 0;             // writing the image back to the host
    uint64_t peakTrackedBytes = 0;  // tracked-buffer peak of this run at the end of the render
    uint64_t paintedPixels = 0;     // shape pixels added into effect tiles, over all strips
    // Processor time (all threads of the process) of the stages, which a busy machine inflates
    // less than their wall-clock time.
    double analysisWaitCpuMs = 0;
    double shapesCpuMs = 0;
    double paintingCpuMs = 0;  // painting, colour conversion and compositing
    // Processor time of the painting tasks' parts, summed over the tasks.
    double paintCpuMs = 0;      // summing the shapes and storing the tiles
    double colorCpuMs = 0;      // converting the tiles
    double compositeCpuMs = 0;  // screening the tiles onto the image
    uint64_t shapeBytes = 0;    // the span form of the shapes after generation
};

RenderStatistics LastRenderStatistics();

// Painting counts the shape pixels it adds here, once per drawn shape.
void CountPaintedPixels(uint64_t count);
