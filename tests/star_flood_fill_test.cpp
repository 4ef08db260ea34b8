// The flood fill of flat regions on drawn analysis images: it marks exactly the pixels joined to
// the seed by left, right, up and down steps through selected pixels of about the seed's colour,
// in every form the analysis image stores its colour in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "detect/analysis_image.h"
#include "detect/star_kernel.h"
#include "host/plugin_globals.h"
#include "image/gamma_tables.h"
#include "test_support.h"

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
        testing_support::PrepareImageState();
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

// Every code an integer source can hold (a ramp through 0..1 for floats), one a column, in each
// channel in turn on rows of its own, each such row between rows of the seed's colour; the
// source's left column is the seed's colour too, so that the seed's rows are one region. Each
// tested pixel touches that region and must be filled exactly when every channel, as the image
// reads it, lies within an eighth of the seed's.
class FloodFillFormatsTest : public FloodFillTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FloodFillFormatsTest, FillsExactlyThePixelsWithinAnEighthOfTheSeed) {
    const uint32_t mode = GetParam();
    const bool gray = mode == IMAGEMODE_GRAY8 || mode == IMAGEMODE_GRAY16 || mode == IMAGEMODE_GRAY32F;
    Image source;
    const int32_t codes = mode == IMAGEMODE_RGB8 || mode == IMAGEMODE_GRAY8 ? 256 : 65536;
    const ImageRect rect{0, 0, codes + 1, 7};
    ASSERT_TRUE(CreateImage(&source, rect, rect, mode, nullptr, true, false));
    const int32_t seedCode = codes * 3 / 5;
    const auto put = [&](int32_t x, int32_t y, int c, int32_t code) {
        uint8_t *p = PixelAddress(&source, x, y);
        if (source.bytesPerChannel == 1) p[c] = uint8_t(code);
        else if (source.bytesPerChannel == 2) reinterpret_cast<uint16_t *>(p)[c] = uint16_t(code);
        else reinterpret_cast<float *>(p)[c] = float(code) / float(codes - 1);
    };
    for (int32_t y = 0; y < rect.bottom; ++y)
        for (int32_t x = 0; x < rect.right; ++x) {
            const int varied = y % 2 == 1 && x > 0 ? y / 2 : -1;  // the channel this pixel tests
            for (int c = 0; c < 3; ++c) put(x, y, c, varied == c || (gray && varied >= 0) ? x - 1 : seedCode);
            put(x, y, 3, codes - 1);
            *MaskAddress(&source, x, y) = 255;
        }
    AnalysisImage analysis;
    ASSERT_TRUE(MakeAnalysisImage(&source, rect, &analysis, nullptr));
    uint32_t seed[3];
    analysis.Color(0, 0, seed);
    std::vector<bool> joins;
    for (int32_t y = 0; y < rect.bottom; ++y)
        for (int32_t x = 0; x < rect.right; ++x) {
            uint32_t rgb[3];
            analysis.Color(x, y, rgb);
            bool near = true;
            for (int c = 0; c < 3; ++c) near = near && std::llabs(int64_t(rgb[c]) - seed[c]) <= seed[c] >> 3;
            joins.push_back(near);
        }
    AnalysisPass pass;
    pass.image = &analysis;
    FloodFillRegion(pass, 0, 0);

    int64_t wrong = 0, filled = 0;
    for (int32_t y = 0; y < rect.bottom; ++y)
        for (int32_t x = 0; x < rect.right; ++x) {
            const bool marked = !analysis.Selected(x, y);
            wrong += marked != joins[size_t(y * rect.right + x)];
            filled += marked;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(filled, 4 * rect.right);  // more than the seed's rows: some tested pixels joined
    ReleaseAnalysisImage(&analysis);
    DestroyImage(&source);
}

INSTANTIATE_TEST_SUITE_P(Sources, FloodFillFormatsTest,
                         ::testing::Values(uint32_t(IMAGEMODE_RGB8), uint32_t(IMAGEMODE_GRAY8),
                                           uint32_t(IMAGEMODE_RGB16), uint32_t(IMAGEMODE_GRAY16),
                                           uint32_t(IMAGEMODE_RGB32F), uint32_t(IMAGEMODE_GRAY32F)));

}  // namespace
