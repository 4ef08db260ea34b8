// The expected pixels of DrawTestPicture (BGRA), within one step of rounding.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace testing_support {

template <typename Reader>
std::string CheckTestPicture(int32_t width, int32_t height, Reader pixel, bool withAlpha) {
    struct Expected {
        int32_t x, y;
        std::array<int, 4> bgra;
    };
    const int32_t w = width, h = height;
    const Expected expected[] = {
        // Texture texels (top-left red, top-right green, bottom-left blue, bottom-right white),
        // the top half under 50 % red (alpha blends too: 0.5 x 0.5 + 0.5 x 1).
        {w / 8, h / 4 + 2, {0, 0, 255, 191}},
        {3 * w / 8, h / 4 + 2, {0, 128, 128, 191}},
        {w / 8, 3 * h / 4, {255, 0, 0, 255}},
        {3 * w / 8, 3 * h / 4, {255, 255, 255, 255}},
        // The clear colour (0.25, 0.5, 0.75) under 50 % red on the top right.
        {3 * w / 4, h / 4, {96, 64, 160, 191}},
        // The clear colour plus additive green (0, 0.25, 0) on the bottom right.
        {3 * w / 4, 3 * h / 4, {191, 191, 64, 255}},
    };
    std::string failures;
    for (const Expected &e : expected) {
        const std::array<uint8_t, 4> got = pixel(e.x, e.y);
        for (int c = 0; c < (withAlpha ? 4 : 3); ++c) {
            if (std::abs(int(got[size_t(c)]) - e.bgra[size_t(c)]) > 1) {
                char line[160];
                std::snprintf(line, sizeof line, "(%d,%d): got %d,%d,%d,%d expected %d,%d,%d,%d\n", e.x, e.y,
                              got[0], got[1], got[2], got[3], e.bgra[0], e.bgra[1], e.bgra[2], e.bgra[3]);
                failures += line;
                break;
            }
        }
    }
    return failures;
}

}  // namespace testing_support
