// Light centroids and circle medians on the analysis image. Both read the colour only, never
// the mask that the flood fill of other threads rewrites, so their results do not depend on the
// order in which threads run.
#include "detect/light_centroid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCirclePoints = 64;

}  // namespace

bool CentreOnLight(const AnalysisImage &image, double radius, double background, int rounds,
                   double *x, double *y) {
    double cx = *x, cy = *y;
    for (int round = 0; round < rounds; ++round) {
        const int32_t left = std::max<int32_t>(image.rect.left, int32_t(std::floor(cx - radius - 1.0)));
        const int32_t right = std::min<int32_t>(image.rect.right - 1, int32_t(std::ceil(cx + radius + 1.0)));
        const int32_t top = std::max<int32_t>(image.rect.top, int32_t(std::floor(cy - radius - 1.0)));
        const int32_t bottom = std::min<int32_t>(image.rect.bottom - 1, int32_t(std::ceil(cy + radius + 1.0)));
        double sum = 0.0, sumX = 0.0, sumY = 0.0;
        for (int32_t py = top; py <= bottom; ++py)
            for (int32_t px = left; px <= right; ++px) {
                const double cover = std::clamp(radius + 0.5 - std::hypot(px - cx, py - cy), 0.0, 1.0);
                if (cover == 0.0) continue;
                const double light = double(image.Brightness(px, py)) - background;
                if (light <= 0.0) continue;
                sum += cover * light;
                sumX += cover * light * px;
                sumY += cover * light * py;
            }
        if (!(sum > 0.0)) return false;
        cx = sumX / sum;
        cy = sumY / sum;
    }
    *x = cx;
    *y = cy;
    return true;
}

double CircleMedian(const AnalysisImage &image, double x, double y, double radius) {
    uint32_t levels[kCirclePoints];
    int n = 0;
    for (int i = 0; i < kCirclePoints; ++i) {
        const double angle = 2.0 * M_PI * i / kCirclePoints;
        const int32_t px = int32_t(std::floor(x + radius * std::cos(angle) + 0.5));
        const int32_t py = int32_t(std::floor(y + radius * std::sin(angle) + 0.5));
        if (image.Inside(px, py)) levels[n++] = image.Brightness(px, py);
    }
    if (n == 0) return -1.0;
    std::nth_element(levels, levels + n / 2, levels + n);
    return levels[n / 2];
}

namespace {

// Whether the light over the sky within `radius` of (x, y) has its centroid there: within a
// tenth of the radius, and at least within a pixel.
bool LightCentredOn(const AnalysisImage &image, double x, double y, double radius, double sky) {
    double cx = x, cy = y;
    if (!CentreOnLight(image, radius, sky, 1, &cx, &cy)) return true;
    return std::hypot(cx - x, cy - y) <= std::max(1.0, 0.1 * radius);
}

}  // namespace

bool MeasureStarLight(const AnalysisImage &image, double x, double y, double from, double height,
                      double skyRadius, StarLight *light) {
    const double sky = CircleMedian(image, x, y, skyRadius);
    if (sky < 0.0 || sky >= height) return false;
    const double edge = sky + 0.1 * (height - sky);
    double reach = from;
    while (reach + 0.25 <= skyRadius && CircleMedian(image, x, y, reach + 0.25) >= edge) reach += 0.25;
    // A star on the flank of a larger one (or of a bright patch of nebulosity) has circles whose
    // median stays high with the other's light: light that pulls the centroid off the star. The
    // reach ends where the light it holds is the star's own, centred on it.
    while (reach > from && !LightCentredOn(image, x, y, reach, sky)) reach -= 0.25;
    *light = {reach, height - sky};
    return true;
}
