/*
 * Measures a noise floor for each cell of a mesh laid over the analysis image.
 * MeasureBackgroundFloor visits the cells row by row. For each cell, CellFloor samples the
 * selected pixels on an even grid and FloorOf turns those samples into the median plus
 * kFloorDeviations deviations. LowestAround then gives each cell the minimum over its 3×3
 * neighbourhood, and BackgroundFloor::At reads these levels. A single sample vector is reused for
 * every cell.
 */
#include "detect/background_floor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Marks a cell with no floor of its own. Because it is above every measured floor, the minimum in
// LowestAround passes over it.
constexpr uint32_t kNoLevel = std::numeric_limits<uint32_t>::max();
constexpr size_t kFewestSamples = 16;

// About 256 samples a cell are plenty for a median and its deviation: rows and columns are
// skipped evenly.
int32_t SampleStride(int32_t cell) { return std::max(1, cell / 16); }

// Median plus kFloorDeviations deviations of the samples (which it reorders).
uint32_t FloorOf(std::vector<uint32_t> &samples) {
    // For an even count this picks the upper of the two middle samples (16 samples give index 8);
    // CellFloor calls this with at least kFewestSamples samples.
    const size_t middle = samples.size() / 2;
    std::nth_element(samples.begin(), samples.begin() + middle, samples.end());
    const uint32_t median = samples[middle];
    // Each sample becomes its distance from the median, with the subtraction ordered so the
    // unsigned values never wrap.
    for (uint32_t &v : samples) v = v > median ? v - median : median - v;
    std::nth_element(samples.begin(), samples.begin() + middle, samples.end());
    // 1.4826 scales the median absolute deviation to a standard deviation for normally distributed
    // noise.
    const double deviation = 1.4826 * samples[middle];
    // Example: median 1000 and absolute deviation 20 give 1000 + 5 × 29.652 = 1148. The cap keeps
    // a measured floor below kNoLevel.
    return uint32_t(std::min(double(kNoLevel - 1), median + kFloorDeviations * deviation));
}

// Cells on the right and bottom edges are clipped to the image, so they can be smaller than cell ×
// cell.
uint32_t CellFloor(const AnalysisImage &image, int32_t x0, int32_t y0, int32_t cell, std::vector<uint32_t> &samples) {
    const int32_t x1 = std::min<int32_t>(x0 + cell, image.rect.right);
    const int32_t y1 = std::min<int32_t>(y0 + cell, image.rect.bottom);
    // Example: a cell of 64 gives stride 4, so 16 × 16 = 256 samples; cells under 32 give stride
    // 1.
    const int32_t stride = SampleStride(cell);
    samples.clear();
    for (int32_t y = y0; y < y1; y += stride)
        for (int32_t x = x0; x < x1; x += stride)
            if (image.Selected(x, y)) samples.push_back(image.Brightness(x, y));
    return samples.size() < kFewestSamples ? kNoLevel : FloorOf(samples);
}

// The lowest floor of each cell and its neighbours; cells without one take 0 when no neighbour
// has one either.
std::vector<uint32_t> LowestAround(const std::vector<uint32_t> &own, int64_t columns, int64_t rows) {
    std::vector<uint32_t> lowest(own.size());
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c) {
            uint32_t level = kNoLevel;
            // Neighbours are clipped at the mesh border, so a corner cell looks at 4 cells and an
            // edge cell at 6.
            for (int64_t nr = std::max<int64_t>(0, r - 1); nr <= std::min(rows - 1, r + 1); ++nr)
                for (int64_t nc = std::max<int64_t>(0, c - 1); nc <= std::min(columns - 1, c + 1); ++nc)
                    level = std::min(level, own[size_t(nr * columns + nc)]);
            lowest[size_t(r * columns + c)] = level == kNoLevel ? 0 : level;
        }
    return lowest;
}

}  // namespace

bool MeasureBackgroundFloor(const AnalysisImage &image, int32_t cell, BackgroundFloor *floor) {
    *floor = BackgroundFloor{};
    // With an empty image or a non-positive cell, the levels stay empty, At returns 0, and the
    // call still succeeds.
    if (image.width <= 0 || image.height <= 0 || cell <= 0) return true;
    try {
        floor->cell = cell;
        floor->left = image.rect.left;
        floor->top = image.rect.top;
        // Rounds up: width 1000 with cell 64 gives 16 columns, and the last one is 40 pixels wide.
        floor->columns = (image.width + cell - 1) / cell;
        floor->rows = (image.height + cell - 1) / cell;
        std::vector<uint32_t> own(size_t(floor->columns * floor->rows));
        std::vector<uint32_t> samples;
        // Reserves the most samples one cell can give, for example (64/4 + 1)² = 289.
        samples.reserve(size_t(cell / SampleStride(cell) + 1) * size_t(cell / SampleStride(cell) + 1));
        for (int64_t r = 0; r < floor->rows; ++r)
            for (int64_t c = 0; c < floor->columns; ++c)
                own[size_t(r * floor->columns + c)] =
                    CellFloor(image, int32_t(floor->left + c * cell), int32_t(floor->top + r * cell), cell, samples);
        floor->levels = LowestAround(own, floor->columns, floor->rows);
    } catch (const std::bad_alloc &) {
        *floor = BackgroundFloor{};
        return false;
    }
    return true;
}
