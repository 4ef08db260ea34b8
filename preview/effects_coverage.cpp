// The window cells the preview effects reach, from the bounding boxes of their quads.
#include "preview/effects_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "preview/preview_effects.h"

namespace {

// Beyond this many quads the grid costs more than the pixels it saves.
constexpr uint64_t kMostQuads = 200000;
// Bilinear sampling and the rasteriser reach up to a pixel past a quad's box.
constexpr double kMargin = 2.0;

}  // namespace

// Counts the loaded quads first, then clears a grid of 64-pixel cells and sets every cell that the
// widened, scaled box of any quad touches.
void MarkEffectsCoverage(EffectsCoverage *coverage, const PreviewEffects &effects, int32_t width,
                         int32_t height, double originX, double originY, double scale) {
    // This is set before any early return, so too many quads, an empty area or a failed allocation
    // all leave the composite drawing the effects everywhere.
    coverage->everywhere = true;
    uint64_t quads = 0;
    for (const PreviewShape &s : effects.shapes) quads += s.loaded ? s.quads : 0;
    if (quads > kMostQuads || width <= 0 || height <= 0) return;
    // Ceiling division: a width of 130 gives 3 columns, the last of which covers only 2 pixels.
    const int32_t columns = (width + kCoverageCell - 1) / kCoverageCell;
    const int32_t rows = (height + kCoverageCell - 1) / kCoverageCell;
    if (ReallocateBuffer(uint64_t(columns) * uint64_t(rows), &coverage->cells) != 0) return;
    auto *cells = static_cast<uint8_t *>(coverage->cells.data);
    std::memset(cells, 0, uint64_t(columns) * uint64_t(rows));
    coverage->columns = columns;
    coverage->rows = rows;
    for (const PreviewShape &s : effects.shapes) {
        if (!s.loaded) continue;
        for (uint64_t q = 0; q < s.quads; ++q) {
            // Quad q owns vertices 4q to 4q + 3, read from chunk 4q / kChunkVertices at offset 4q
            // % kChunkVertices; the four lie in one chunk when kChunkVertices is a multiple of
            // four.
            const auto *v = static_cast<const PreviewVertex *>(s.Chunks()[4 * q / kChunkVertices].data) +
                            4 * q % kChunkVertices;
            double left = v[0].position[0], right = left, top = v[0].position[1], bottom = top;
            for (int k = 1; k < 4; ++k) {
                left = std::min<double>(left, v[k].position[0]);
                right = std::max<double>(right, v[k].position[0]);
                top = std::min<double>(top, v[k].position[1]);
                bottom = std::max<double>(bottom, v[k].position[1]);
            }
            const double x0 = originX + left * scale - kMargin, x1 = originX + right * scale + kMargin;
            const double y0 = originY + top * scale - kMargin, y1 = originY + bottom * scale + kMargin;
            // Boxes wholly outside the client area mark nothing.
            if (x1 < 0 || y1 < 0 || x0 >= width || y0 >= height) continue;
            const int32_t c0 = std::max(0, int32_t(std::floor(x0)) / kCoverageCell);
            // The right and bottom edges are clamped to the last pixel before the division, and
            // both ends to the grid, so a box reaching past the area marks up to the last column
            // or row.
            const int32_t c1 = std::min(columns - 1, int32_t(std::min<double>(x1, width - 1)) / kCoverageCell);
            const int32_t r0 = std::max(0, int32_t(std::floor(y0)) / kCoverageCell);
            const int32_t r1 = std::min(rows - 1, int32_t(std::min<double>(y1, height - 1)) / kCoverageCell);
            for (int32_t r = r0; r <= r1; ++r) std::memset(cells + r * columns + c0, 1, size_t(c1 - c0 + 1));
        }
    }
    // Cleared only once the grid is complete.
    coverage->everywhere = false;
}
