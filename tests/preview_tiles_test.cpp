// Power-of-two tiles of the preview's picture layers: the size whose padded tiles hold the
// fewest texels.
#include <gtest/gtest.h>

#include "preview/texture_set.h"

namespace {

TEST(PreviewTiles, PowerOfTwoTilesPadOnlyTheLastRowAndColumn) {
    struct Case {
        int32_t width, height, maximum, expected;
    };
    const Case cases[] = {
        {1200, 800, 16384, 256},    // one tile would be 2048 x 1024: 2.1 times the picture
        {1024, 1024, 16384, 16384}, // fits one tile exactly
        {100, 60, 16384, 16384},    // smaller than the smallest tile: one padded tile
        {1500, 1000, 1024, 1024},   // 1024 + 478 (padded to 512) wide, 1024 tall: nothing smaller pads less
        {3000, 2000, 256, 256},     // never above the maximum
    };
    for (const Case &c : cases) {
        const ImageRect rect = {0, 0, c.width, c.height};
        EXPECT_EQ(PowerOfTwoTileSize(rect, c.maximum), c.expected) << c.width << " x " << c.height;
    }
}

}  // namespace
