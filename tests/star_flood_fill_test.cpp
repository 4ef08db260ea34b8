// The flood fill of flat regions on drawn analysis images: it marks exactly the pixels joined to
// the seed by left, right, up and down steps through selected pixels of about the seed's colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/analysis_image.h"
#include "detect/star_kernel.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"

namespace {

// '#' the seed's level, '~' within an eighth of it, '.' well below it, 'o' the seed's level but
// unselected; 'S' the seed. Filled pixels are expected to read back as 'x'.
std::string Fill(const std::vector<std::string> &drawing) {
    const int32_t height = int32_t(drawing.size()), width = int32_t(drawing[0].size());
    const ImageRect rect{0, 0, width, height};
    Image source;
    EXPECT_TRUE(CreateImage(&source, rect, rect, IMAGEMODE_RGB16, nullptr, true, false));
    int32_t seedX = 0, seedY = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const char c = drawing[size_t(y)][size_t(x)];
            auto *p = reinterpret_cast<uint16_t *>(PixelAddress(&source, x, y));
            const uint16_t level = c == '.' ? 20000 : c == '~' ? 41000 : 40000;
            p[0] = p[1] = p[2] = level;
            p[3] = 65535;
            *MaskAddress(&source, x, y) = c == 'o' ? 0 : 255;
            if (c == 'S') seedX = x, seedY = y;
        }
    AnalysisImage analysis;
    EXPECT_TRUE(MakeAnalysisImage(&source, rect, &analysis, nullptr));
    AnalysisPass pass;
    pass.image = &analysis;
    FloodFillRegion(pass, seedX, seedY);

    std::string result;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const char c = drawing[size_t(y)][size_t(x)];
            result += c != 'o' && !analysis.Selected(x, y) ? 'x' : c;
        }
        result += '\n';
    }
    ReleaseAnalysisImage(&analysis);
    DestroyImage(&source);
    return result;
}

std::string Joined(const std::vector<std::string> &rows) {
    std::string text;
    for (const std::string &row : rows) text += row + "\n";
    return text;
}

class FloodFillTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        SetResult(0);
        InitializeBufferUsage();
        InitializeGammaTables();
    }
    void TearDown() override { ReleaseGammaTables(); }
};

TEST_F(FloodFillTest, MarksTheJoinedRegionOnly) {
    // A ring reached from the seed through pixels of nearly its level, a pixel touching the ring
    // only diagonally, and an unselected pixel between the ring and a frame of the seed's level.
    const std::vector<std::string> drawing = {
        "##########.#",
        "#.......##.#",
        "#.######.#.#",
        "#.#....#.#.#",
        "#.#.S~~#o#.#",
        "#.#....#.#.#",
        "#.######.#.#",
        "#........#.#",
        "##########.#",
    };
    EXPECT_EQ(Fill(drawing), Joined({
                                 "##########.#",
                                 "#.......##.#",
                                 "#.xxxxxx.#.#",
                                 "#.x....x.#.#",
                                 "#.x.xxxxo#.#",
                                 "#.x....x.#.#",
                                 "#.xxxxxx.#.#",
                                 "#........#.#",
                                 "##########.#",
                             }));
}

TEST_F(FloodFillTest, FillsAWholeFlatFrameAndStopsAtItsEdges) {
    const std::vector<std::string> drawing(40, std::string(90, '#'));
    std::vector<std::string> seeded = drawing;
    seeded[17][63] = 'S';
    EXPECT_EQ(Fill(seeded), Joined(std::vector<std::string>(40, std::string(90, 'x'))));
}

}  // namespace
