// The splash picture, drawn from a formula so that the module carries no bitmap.
#include "preview/splash_image.h"

#include <algorithm>
#include <cmath>

bool MakeSplashImage(Image *image) {
    const ImageRect rect = {0, 0, kSplashWidth, kSplashHeight};
    if (!CreateImage(image, rect, rect, IMAGEMODE_RGB8, nullptr, false, false)) return false;
    const double cx = kSplashWidth / 2.0, cy = kSplashHeight / 2.0;
    for (int32_t y = 0; y < kSplashHeight; ++y) {
        uint8_t *p = PixelAddress(image, 0, y);
        for (int32_t x = 0; x < kSplashWidth; ++x, p += 4) {
            const double dx = std::abs(x + 0.5 - cx), dy = std::abs(y + 0.5 - cy);
            const double r2 = dx * dx + dy * dy;
            // Glow, core and the two spikes across the centre, each fading with distance.
            double light = 0.6 * std::exp(-r2 / 18.0) + 0.12 * std::exp(-std::sqrt(r2) / 14.0) +
                           0.5 * std::exp(-dy * dy / 0.8) * std::exp(-dx / 38.0) +
                           0.5 * std::exp(-dx * dx / 0.8) * std::exp(-dy / 28.0);
            light = std::min(1.0, light);
            const double ground = 0.02;
            const double blue = std::min(1.0, ground * 1.6 + light), green = std::min(1.0, ground + light * 0.92);
            const double red = std::min(1.0, ground + light * 0.85);
            p[0] = uint8_t(std::lround(blue * 255.0));  // BGRA
            p[1] = uint8_t(std::lround(green * 255.0));
            p[2] = uint8_t(std::lround(red * 255.0));
            p[3] = 255;
        }
    }
    return true;
}
