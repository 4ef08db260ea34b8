// The level a candidate must reach above the sky around it. Noise peaks are no stars: on a frame
// without stars (noise, darks, biases, flats) the threshold from the frame's peak lets nearly
// every pixel through, and each would be measured. The floor is the local sky (the median of a
// cell of the mesh) plus kFloorDeviations times the local noise (from the median absolute
// deviation), taken as the lowest of the cell and its eight neighbours so that a star filling
// its own cell, or light spilling in from nebulosity next door, does not raise it.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/analysis_image.h"

inline constexpr double kFloorDeviations = 5.0;

struct BackgroundFloor {
    int32_t cell = 64;  // side of a mesh cell in pixels of the analysis image
    int32_t left = 0, top = 0;
    int64_t columns = 0, rows = 0;
    std::vector<uint32_t> levels;  // per cell, row by row; empty: no floor

    uint32_t At(int32_t x, int32_t y) const {
        if (levels.empty()) return 0;
        const int64_t column = (int64_t(x) - left) / cell, row = (int64_t(y) - top) / cell;
        return levels[size_t(row * columns + column)];
    }
};

// Measures the floor of `image` on cells of `cell` pixels. Unselected pixels are left out; a
// cell with too few selected pixels takes no part (its floor comes from its neighbours, or is 0).
// False only when memory runs out.
bool MeasureBackgroundFloor(const AnalysisImage &image, int32_t cell, BackgroundFloor *floor);
