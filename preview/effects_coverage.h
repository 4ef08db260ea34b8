// Which parts of the preview the effects reach: a coarse grid of window cells, marked from the
// bounding boxes of the effect quads. Screen blending an effects texel of zero leaves the image
// as it is, so the composite draws the effects only over marked cells.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "image/tracked_buffer.h"

struct PreviewEffects;

inline constexpr int32_t kCoverageCell = 64;  // pixels on a side

struct EffectsCoverage {
    TrackedBuffer cells;  // one byte per cell, rows top-down
    int32_t columns = 0, rows = 0;
    bool everywhere = true;  // no grid: the effects may be anywhere
};

// Marks the cells of a client area of width x height that the quads of every shape may reach;
// image point (x, y) lands at window (originX + x * scale, originY + y * scale), rows down.
void MarkEffectsCoverage(EffectsCoverage *coverage, const PreviewEffects &effects, int32_t width,
                         int32_t height, double originX, double originY, double scale);

// Calls draw(rect) for each run of marked cells in a row, clipped to `clip` (window rows down).
template <typename Draw>
void ForEachCoveredRun(const EffectsCoverage &coverage, const ImageRect &clip, Draw draw) {
    const auto *cells = static_cast<const uint8_t *>(coverage.cells.data);
    for (int32_t row = 0; row < coverage.rows; ++row)
        for (int32_t column = 0; column < coverage.columns;) {
            if (!cells[row * coverage.columns + column]) {
                ++column;
                continue;
            }
            const int32_t first = column;
            while (column < coverage.columns && cells[row * coverage.columns + column]) ++column;
            const ImageRect run = IntersectRects({first * kCoverageCell, row * kCoverageCell, column * kCoverageCell,
                                                  (row + 1) * kCoverageCell},
                                                 clip);
            if (!IsEmptyRect(run)) draw(run);
        }
}
