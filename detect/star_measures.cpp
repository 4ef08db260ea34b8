// Template measurements of one candidate star.
#include "detect/star_measures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDiagonal = 0.70710678;
// The eight steps in ray order: index 0 is +x, 2 is +y, 4 is -x, 6 is -y, and the odd indices are
// the diagonals between them.
constexpr int kDirections[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// k counts quarter pixels (callers pass four times a radius). An index outside the template table
// gives null, which Statistics then reports as a failure.
Shape *Disc(const AnalysisPass &pass, int64_t k) {
    return k >= 0 && k < kTemplateCount ? &pass.templates->discs[k] : nullptr;
}
Shape *Ring(const AnalysisPass &pass, int64_t k) {
    return k >= 0 && k < kTemplateCount ? &pass.templates->rings[k] : nullptr;
}

// False both for a missing template and when the shape statistics cannot be taken at (x, y).
bool Statistics(const AnalysisPass &pass, Shape *shape, double x, double y, ShapeStatistics *s) {
    return shape && AnalyzeShapeFrom(*pass.source, shape, x, y, s);
}

bool Level(const AnalysisPass &pass, Shape *shape, double x, double y, double *level) {
    ShapeStatistics s;
    if (!Statistics(pass, shape, x, y, &s)) return false;
    *level = s.level;
    return true;
}

bool Mean(const AnalysisPass &pass, Shape *shape, double x, double y, int64_t *mean) {
    ShapeStatistics s;
    if (!Statistics(pass, shape, x, y, &s)) return false;
    *mean = s.mean;
    return true;
}

// Maps a ratio in [0, 1) onto 0..0xFFFFFFFE. A non-positive denominator or a ratio of 1 or more
// gives the top value, and a non-positive ratio gives 0. For example, 1 over 2 gives 2147483647.
uint32_t RatioFraction(double numerator, double denominator) {
    if (denominator <= 0.0) return 0xFFFFFFFE;
    const double ratio = numerator / denominator;
    if (ratio >= 1.0) return 0xFFFFFFFE;
    return ratio <= 0.0 ? 0 : uint32_t(std::llround(ratio * 4294967294.0));
}

}  // namespace

// Each round reads the disc level at the eight neighbours and moves to the best one, for at most
// six rounds. The step starts at radius/8 and never drops below 0.25. For radius 4 it runs 0.5,
// 0.4, 0.32, 0.256, then 0.25.
Measure HillClimb(const AnalysisPass &pass, StarEstimate *star) {
    if (star->radius < 0.25) return Measure::kNo;
    const int64_t k = int64_t(4.0 * star->radius);
    // The disc is one quarter pixel smaller than the star, and the early return keeps k at 1 or
    // more. Radius 1.0 gives k 4 and disc 3, while k 1 keeps disc 1.
    Shape *disc = Disc(pass, k == 1 ? 1 : k - 1);
    double best;
    if (!Level(pass, disc, star->x, star->y, &best)) return Measure::kFailed;
    double step = std::max(star->radius / 8.0, 0.25);
    bool moved = false;
    for (int iteration = 0; iteration < 6; ++iteration) {
        double bestX = star->x, bestY = star->y;
        bool improved = false;
        for (const auto &d : kDirections) {
            // Diagonal steps are shortened by kDiagonal, so all eight candidates lie at the same
            // distance.
            const double f = (d[0] != 0 && d[1] != 0) ? kDiagonal * step : step;
            const double x = star->x + d[0] * f, y = star->y + d[1] * f;
            double level;
            if (!Level(pass, disc, x, y, &level)) return Measure::kFailed;
            // The margin keeps equal levels and rounding noise from moving the centre back and
            // forth.
            if (level > best + 0.000001) {
                best = level;
                bestX = x;
                bestY = y;
                improved = true;
            }
        }
        // No neighbour is better, so the centre is a local maximum and later rounds would read the
        // same levels.
        if (!improved) break;
        star->x = bestX;
        star->y = bestY;
        moved = true;
        step = std::max(0.8 * step, 0.25);
    }
    return moved ? Measure::kYes : Measure::kNo;
}

namespace {

// Radius targets for stars smaller than 1.25 pixels, by contrast with the surroundings.
Measure FitSmallRadius(const AnalysisPass &pass, StarEstimate *star, bool *stop) {
    // The core is the brightest channel under disc 5, and the surroundings are the minimum over
    // ring 75.
    ImageSample core;
    ShapeStatistics around;
    if (!SampleShapeFrom(*pass.source, Disc(pass, 5), star->x, star->y, &core) ||
        !Statistics(pass, Ring(pass, 75), star->x, star->y, &around))
        return Measure::kFailed;
    const double m = std::max({core.red, core.green, core.blue});
    const double v = around.minimum;
    const double a = star->radius;
    // Surroundings at least as bright as the core grow the radius by a quarter until the normal
    // fit takes over at 1.25.
    if (v >= m) {
        star->radius = a + 0.25;
        return Measure::kYes;
    }
    if (v >= 0xFFFFFF || (m - v) / (0xFFFFFF - v) >= 1.0) {
        star->radius = 1.25;
        return star->radius != a ? Measure::kYes : Measure::kNo;
    }
    const uint32_t contrast = RatioFraction(m - v, 0xFFFFFF - v);
    double target = 1.25;
    if (contrast <= 515396063u) target = 0.25;
    else if (contrast <= 1116691471u) target = 0.5;
    else if (contrast <= 1632087535u) target = 0.75;
    else if (contrast <= 2448131303u) target = 1.0;
    // When the radius already sits at its target, *stop ends FitRadius's loop; without it the loop
    // would re-measure the same radius up to six times.
    if (target == a || (target == 0.25 && a <= 0.25)) {
        *stop = true;
        return Measure::kNo;
    }
    star->radius = target;
    return Measure::kYes;
}

}  // namespace

// Larger stars are judged by three levels normalised to the peak (a zero peak counts as 1):
// background (ring 8a), core (disc 2a) and edge (ring 4a-1). Each is rescaled so the background is
// 0 and the peak is 1, and the radius then shrinks, stops or grows.
Measure FitRadius(const AnalysisPass &pass, StarEstimate *star) {
    const double original = star->radius;
    const double peak = pass.peak ? double(pass.peak) : 1.0;
    double measuredAt = -1.0, background = 0, core = 0, edge = 0;
    bool shrank = false;
    for (int i = 1; i <= 6; ++i) {
        const double a = star->radius;
        if (a < 1.25) {
            bool stop = false;
            if (FitSmallRadius(pass, star, &stop) == Measure::kFailed) return Measure::kFailed;
            if (stop) break;
            continue;
        }
        // The step is 0.25 up to radius 31.25 and grows with larger radii, shrinking each round.
        // For example, a = 100 with i = 1 gives 0.8.
        const double step = std::max(0.008 * a / i, 0.25);
        if (a != measuredAt) {
            double b, c, e;
            if (!Level(pass, Ring(pass, int64_t(8 * a)), star->x, star->y, &b) ||
                !Level(pass, Disc(pass, int64_t(2 * a)), star->x, star->y, &c) ||
                !Level(pass, Ring(pass, int64_t(4 * a) - 1), star->x, star->y, &e))
                return Measure::kFailed;
            background = b / peak;
            const double span = 1.0 - background;
            core = (c / peak - background) / span;
            edge = (e / peak - background) / span;
            measuredAt = a;
        }
        // A dim core or an edge far below the core means the disc reaches past the star, so the
        // radius shrinks.
        if (core < 0.81 || edge < 0.42 * core) {
            star->radius = a - step;
            shrank = true;
        } else if (edge <= 0.75 || a + step > 128.0) {
            break;
        } else {
            star->radius = a + step;
            // Growing right after a shrink stops the fit, so the radius cannot swing between two
            // steps.
            if (shrank) break;
        }
    }
    return star->radius != original ? Measure::kYes : Measure::kNo;
}

bool ContrastTestPasses(const AnalysisPass &pass, const StarEstimate &star) {
    const AnalysisImage &image = *pass.image;
    const int32_t cx = int32_t(star.x), cy = int32_t(star.y);
    if (!image.Inside(cx, cy) || !image.Eligible(cx, cy)) return false;
    // d is the radius in quarter pixels, rounded, and e is the margin on either side of it.
    const int64_t d = int64_t(4.0 * star.radius + 0.5);
    const int64_t e = d > 23 ? d / 18 + 4 : d / 10 + 2;
    // Only d of 0 or 1 is smaller than its margin, leaving no ring inside the star to compare, so
    // the test passes.
    if (d < e) return true;
    int64_t inner, outer1, outer2;
    if (!Mean(pass, Ring(pass, d - e), star.x, star.y, &inner) ||
        !Mean(pass, Ring(pass, d + e + 3), star.x, star.y, &outer1) ||
        !Mean(pass, Ring(pass, d + e + 11), star.x, star.y, &outer2))
        return false;
    const int64_t g = std::min(outer1, outer2);
    const int64_t peak = pass.peak;
    // This passes when the ring just inside the edge is nearer the peak than the darker outer ring
    // is, by more than a tenth of the outer ring's distance. For example, with peak 1000, g 0 and
    // inner 100: 9900 < 10000, so it passes.
    if ((peak - inner) * 11 < (peak - g) * 10) return true;
    // Small stars (d below 10) may pass instead when their inner ring rises over the sky by more
    // than peak/(10-d).
    return d < 10 && peak < (inner - g) * (10 - d);
}

bool MeasurePhotometry(const AnalysisPass &pass, const StarEstimate &star, Photometry *out) {
    const int64_t a = int64_t(4.0 * star.radius);
    ImageSample colour{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0}, core = colour;
    // A radius beyond the templates keeps the white defaults for colour and core.
    if (a < kTemplateCount) {
        if (!SampleShapeFrom(*pass.source, Ring(pass, a), star.x, star.y, &colour)) return false;
        Shape *disc = Disc(pass, a + 2);
        if (!disc || !SampleShapeFrom(*pass.source, disc, star.x, star.y, &core)) return false;
    }
    out->brightness = uint32_t((uint64_t(core.red) + core.green + core.blue) / 3);
    const double red = colour.red, blue = colour.blue;
    // Green is capped at the mean of red and blue.
    const double green = std::min(double((uint64_t(colour.red) + colour.blue) / 2), double(colour.green));
    const double largest = std::max({red, green, blue});
    if (largest == 0.0) {
        out->red = out->green = out->blue = 0xFFFFFFFE;
        return true;
    }
    // The largest channel comes out as 0xFFFFFFFE and the others as their share of it.
    out->red = RatioFraction(red, largest);
    out->green = RatioFraction(green, largest);
    out->blue = RatioFraction(blue, largest);
    return true;
}

// m, h, o and r run from the core outward. The core must reach 0.7, and each level must hold at
// least 95% of the one inside it. The fall from o to r must be at least 0.7 times the fall from m
// to o. For example, 1, 0.9, 0.8, 0.3 passes.
bool StarProfilePasses(double m, double h, double o, double r) {
    return m >= 0.7 && (o - r) >= ((h - o) + (m - h)) * 0.5 * 1.4 && m >= 0.95 * h &&
           h >= 0.95 * o && o >= 0.95 * r;
}

int32_t StarTestKind(const AnalysisPass &pass, const StarEstimate &star) {
    int64_t a = int64_t(4.0 * star.radius);
    const double x = star.x, y = star.y;
    const int64_t peak = pass.peak;
    // a above 5 means a radius of 1.5 or more, enough for five nested templates.
    if (a > 5) {
        ShapeStatistics s1, s2, s3, s4, s5;
        if (!Statistics(pass, Disc(pass, a / 2), x, y, &s1) ||
            !Statistics(pass, Disc(pass, a - 3), x, y, &s2) ||
            !Statistics(pass, Ring(pass, a - 3), x, y, &s3) ||
            !Statistics(pass, Ring(pass, a * 12 / 10 + 4), x, y, &s4) ||
            !Statistics(pass, Ring(pass, 2 * a + 4), x, y, &s5))
            return LIGHTSOURCE_REJECTED;
        // The core's brightest pixel must reach three quarters of the peak.
        if (int64_t(s1.maximum) < peak * 75 / 100) return LIGHTSOURCE_REJECTED;
        const double g = std::min(s5.minimum, s4.minimum);
        double range = double(peak) - g;
        // A zero range becomes 1 so the normalisation cannot divide by zero.
        if (range == 0.0 || range == 1.0) range = 1.0;
        const double m = (s1.level - g) / range, h = (s2.level - g) / range;
        const double o = (s3.level - g) / range, r = (s4.level - g) / range;
        return StarProfilePasses(m, h, o, r) ? LIGHTSOURCE_STAR : LIGHTSOURCE_REJECTED;
    }
    if (a <= 0) a = 1;
    const int64_t b = a < 3 ? 1 : a - 2;
    int64_t c, d;
    if (!Mean(pass, Disc(pass, b), x, y, &c) || !Mean(pass, Ring(pass, 2 * a + 4), x, y, &d))
        return LIGHTSOURCE_REJECTED;
    // A centre darker than its surroundings is rejected. With a zero peak, the star is accepted
    // without a contrast share.
    if (c < d) return LIGHTSOURCE_REJECTED;
    if (peak == 0) return LIGHTSOURCE_STAR;
    return RatioFraction(double(c - d), double(peak)) > 390451571u ? LIGHTSOURCE_STAR
                                                                     : LIGHTSOURCE_REJECTED;
}
