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
};

RenderStatistics LastRenderStatistics();

// Painting counts the shape pixels it adds here, once per drawn shape.
void CountPaintedPixels(uint64_t count);
