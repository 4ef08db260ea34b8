// Light centroids and circle medians on the analysis image. Both read the colour only, never
// the mask that the flood fill of other threads rewrites, so their results do not depend on the
// order in which threads run.
#include "detect/light_centroid.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

namespace {

constexpr int kContourRays = 64;
constexpr double kRayStep = 0.5;  // pixels; the crossing is interpolated between steps

// The level at (x, y), interpolated between the four nearest pixels; -1 outside the image.
double LevelAt(const AnalysisImage &image, double x, double y) {
    const int32_t left = int32_t(std::floor(x)), top = int32_t(std::floor(y));
    if (!image.Inside(left, top) || !image.Inside(left + 1, top + 1)) return -1.0;
    const double fx = x - left, fy = y - top;
    const double upper = (1.0 - fx) * image.Brightness(left, top) + fx * image.Brightness(left + 1, top);
    const double lower = (1.0 - fx) * image.Brightness(left, top + 1) + fx * image.Brightness(left + 1, top + 1);
    return (1.0 - fy) * upper + fy * lower;
}

// How far out along the ray at `angle` the level first falls below `level`, interpolated
// between steps; -1 when it does not within `radius`.
double ContourDistance(const AnalysisImage &image, double x, double y, double angle, double radius, double level) {
    const double dx = std::cos(angle), dy = std::sin(angle);
    double previous = LevelAt(image, x, y);
    if (previous < level) return -1.0;
    for (double r = kRayStep; r <= radius; r += kRayStep) {
        const double v = LevelAt(image, x + r * dx, y + r * dy);
        if (v < 0.0) return -1.0;
        if (v < level) return r - kRayStep * (level - v) / (previous - v);
        previous = v;
    }
    return -1.0;
}

// Least squares fit of r = R + a cos(angle) + b sin(angle) over the rays `use` marks: (a, b) is
// how far the circle's centre lies from the rays' origin. False when fewer than half the rays
// are used: a contour open on one side is no star's alone.
bool FitCircle(const double (&distance)[kContourRays], const bool (&use)[kContourRays], int considered, double *a,
               double *b, double *mean) {
    // Normal equations of the three unknowns.
    double m[3][4] = {};
    int used = 0;
    for (int i = 0; i < kContourRays; ++i) {
        if (!use[i]) continue;
        ++used;
        const double angle = 2.0 * M_PI * i / kContourRays;
        const double f[3] = {1.0, std::cos(angle), std::sin(angle)};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += f[r] * f[c];
            m[r][3] += f[r] * distance[i];
        }
    }
    if (2 * used < considered) return false;
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (std::fabs(m[pivot][c]) < 1e-6) return false;
        std::swap(m[c], m[pivot]);
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            const double k = m[r][c] / m[c][c];
            for (int j = c; j < 4; ++j) m[r][j] -= k * m[c][j];
        }
    }
    *mean = m[0][3] / m[0][0];
    *a = m[1][3] / m[1][1];
    *b = m[2][3] / m[2][2];
    return true;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

}  // namespace

bool CentreOnContour(const AnalysisImage &image, double radius, double level, int rounds, double *x, double *y,
                     double facingX, double facingY) {
    double cx = *x, cy = *y;
    const bool facing = facingX != 0.0 || facingY != 0.0;
    for (int round = 0; round < rounds; ++round) {
        double distance[kContourRays];
        bool use[kContourRays];
        int considered = 0;
        for (int i = 0; i < kContourRays; ++i) {
            const double angle = 2.0 * M_PI * i / kContourRays;
            distance[i] = -1.0;
            if (facing && std::cos(angle) * facingX + std::sin(angle) * facingY <= 0.0) {
                use[i] = false;
                continue;
            }
            ++considered;
            distance[i] = ContourDistance(image, cx, cy, angle, radius, level);
            use[i] = distance[i] >= 0.0;
        }
        double a, b, mean;
        if (!FitCircle(distance, use, considered, &a, &b, &mean)) return false;
        // Rays a neighbour or a streak lengthens lie far off the circle the others make: the fit
        // is made again without those further off than three robust deviations (at least a
        // pixel, the contour's own roughness).
        std::vector<double> residuals;
        for (int i = 0; i < kContourRays; ++i) {
            if (!use[i]) continue;
            const double angle = 2.0 * M_PI * i / kContourRays;
            residuals.push_back(std::fabs(distance[i] - (mean + a * std::cos(angle) + b * std::sin(angle))));
        }
        const double spread = std::max(1.0, 3.0 * 1.4826 * Median(residuals));
        for (int i = 0; i < kContourRays; ++i) {
            if (!use[i]) continue;
            const double angle = 2.0 * M_PI * i / kContourRays;
            use[i] = std::fabs(distance[i] - (mean + a * std::cos(angle) + b * std::sin(angle))) <= spread;
        }
        if (!FitCircle(distance, use, considered, &a, &b, &mean)) return false;
        cx += a;
        cy += b;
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
