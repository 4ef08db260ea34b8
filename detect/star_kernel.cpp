// One candidate point, from ray radii to an entry in the band's list. Any failing step
// rejects the candidate without a report.
#include "detect/star_kernel.h"

#include <algorithm>
#include <cmath>

#include "detect/light_centroid.h"
#include "detect/saturated_stars.h"
#include "detect/star_measures.h"

namespace {

constexpr double kDiagonal = 0.70710678;
constexpr double kLargestRadius = 128.0;
constexpr double kLargestMove = 1.25;
constexpr double kFineGrowthLimit = 28.0;
// A star this wide (full-size pixels, by its rays) whose core reaches this share of the frame's
// peak is judged against its own core and enters with the light it spreads.
constexpr double kWideRadius = 4.0;
constexpr uint32_t kWideCorePercent = 45;

struct RadiusSpread {
    double mean = 0, deviation = 0;
    int count = 0;
};

RadiusSpread SpreadOf(const double *radii, const int *indices, int n) {
    RadiusSpread s;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        if (radii[indices[i]] >= 0) {
            sum += radii[indices[i]];
            ++s.count;
        }
    if (s.count == 0) return s;
    s.mean = sum / s.count;
    double spread = 0;
    for (int i = 0; i < n; ++i)
        if (radii[indices[i]] >= 0) spread += (radii[indices[i]] - s.mean) * (radii[indices[i]] - s.mean);
    s.deviation = std::sqrt(spread / s.count);
    return s;
}

constexpr int kAll[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kAxes[4] = {0, 2, 4, 6};
constexpr int kDiagonals[4] = {1, 3, 5, 7};

void ClampOutliers(double radii[8], const RadiusSpread &s) {
    const double band = 1.3 * s.deviation;
    for (int i = 0; i < 8; ++i) {
        if (radii[i] < 0 || std::fabs(radii[i] - s.mean) <= band) continue;
        if (radii[i] > s.mean)
            radii[i] = s.mean + band;
        else
            radii[i] = band >= s.mean ? 0.1 : s.mean - band;
    }
}

// Mean of the weighted valid radii of one side; false when the side has none.
bool SideMean(const double radii[8], const int (&side)[3], const double (&weights)[3], double *mean) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < 3; ++i)
        if (radii[side[i]] >= 0) {
            sum += weights[i] * radii[side[i]];
            ++n;
        }
    if (n == 0) return false;
    *mean = sum / n;
    return true;
}

bool Recentre(const double radii[8], double *x, double *y) {
    constexpr double w[3] = {1.0, kDiagonal, kDiagonal};
    constexpr double wm[3] = {kDiagonal, 1.0, kDiagonal};
    double right, left, down, up;
    if (!SideMean(radii, {0, 1, 7}, w, &right) || !SideMean(radii, {4, 3, 5}, w, &left) ||
        !SideMean(radii, {1, 2, 3}, wm, &down) || !SideMean(radii, {5, 6, 7}, wm, &up))
        return false;
    const double nx = *x + right - left, ny = *y + down - up;
    if (std::fabs(nx - *x) > kLargestMove || std::fabs(ny - *y) > kLargestMove) return false;
    *x = nx;
    *y = ny;
    return true;
}

// A star that already shows spikes along one set of directions is measured along the other.
void CrossCheck(double radii[8], const RadiusSpread &all) {
    if (all.mean <= 2.0 || all.deviation <= all.mean / 8.0) return;
    const RadiusSpread axes = SpreadOf(radii, kAxes, 4), diagonals = SpreadOf(radii, kDiagonals, 4);
    if (axes.count == 0 || diagonals.count == 0) return;
    if (diagonals.mean < 0.75 * axes.mean && diagonals.deviation < all.deviation / 2.0) {
        for (int i : kAxes) radii[i] = -1.0;
    } else if (axes.mean < 0.75 * diagonals.mean && axes.deviation < all.deviation / 2.0) {
        for (int i : kDiagonals) radii[i] = -1.0;
    }
}

bool RadiusFromRays(const double radii[8], double *radius) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < 8; ++i)
        if (radii[i] > 0) {
            sum += radii[i];
            ++n;
        }
    if (n == 0) return false;
    *radius = sum / n;
    return *radius > 0 && *radius <= kLargestRadius;
}

bool InsideImage(const AnalysisPass &pass, double x, double y) {
    const ImageRect &r = pass.image->rect;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Alternate hill climbs and radius fits until neither changes anything.
bool Refine(const AnalysisPass &pass, StarEstimate *star) {
    Measure moved = HillClimb(pass, star);
    if (moved == Measure::kFailed) return false;
    Measure changed = FitRadius(pass, star);
    if (changed == Measure::kFailed) return false;
    double limit = 1.5 * star->radius + 2.0;
    if (pass.fine && limit > kFineGrowthLimit) limit = kFineGrowthLimit;

    const int64_t iterations = int64_t(star->radius + 8.0);
    int64_t done = 0;
    StarEstimate previous = *star;
    while (done < iterations && (moved == Measure::kYes || changed == Measure::kYes)) {
        if (pass.Terminated()) return false;
        if (!InsideImage(pass, star->x, star->y)) {
            star->x = previous.x;
            star->y = previous.y;
            break;
        }
        ++done;
        previous = *star;
        const bool radiusChanged = changed == Measure::kYes;
        moved = HillClimb(pass, star);
        if (moved == Measure::kFailed) return false;
        changed = Measure::kNo;
        if (moved == Measure::kYes || radiusChanged) {
            changed = FitRadius(pass, star);
            if (changed == Measure::kFailed) return false;
        }
        if (ListContainsPoint(*pass.table, star->x, star->y) || star->radius > limit) return false;
    }
    const bool ranOut = done >= iterations && (moved == Measure::kYes || changed == Measure::kYes);
    return !(ranOut && star->radius > 4.0);
}

double QuarterStep(double v) { return std::trunc(v * 4.0) / 4.0; }

// Truncated to a multiple of `step`: the quarter-size pass's positions, which its measurements
// are made for.
double Quantised(double v, double step) { return std::trunc(v / step) * step; }
// The nearest multiple of `step`: truncating full-size positions moved them up and left by an
// eighth of a pixel on average.
double Rounded(double v, double step) { return std::round(v / step) * step; }

bool Claimed(const AnalysisPass &pass, double x, double y) {
    return pass.saturation && pass.saturation->Claimed(int32_t(x), int32_t(y));
}

// Quarter-size pixels are four full-size ones, coarser than the hill climb can resolve, and a
// small star's light spans too few pixels for it: the centre is taken to the centroid of the
// star's light, so that a quarter-size star lands where the full-size measurement would put it.
// A centroid pulled far off by a neighbour is ignored.
void CentreOnItsLight(const AnalysisPass &pass, StarEstimate *star) {
    const double background = CircleMedian(*pass.image, star->x, star->y, 2.0 * star->radius + 2.0);
    if (background < 0.0) return;
    double x = star->x, y = star->y;
    if (!CentreOnLight(*pass.image, star->radius + 1.0, background, 3, &x, &y)) return;
    if (std::fabs(x - star->x) > 1.0 || std::fabs(y - star->y) > 1.0) return;
    star->x = x;
    star->y = y;
}

// The sky of a wide star: the median on a circle well outside it, bounded by the pass's reach.
double SkyRadius(const AnalysisPass &pass, const StarEstimate &star) {
    return std::min(4.0 * star.radius, 2.0 * (pass.fine ? kFineGrowthLimit : kLargestRadius));
}

// A wide star's light spans enough pixels to be centred by its outline: the circle its contour
// at half its height over the sky makes (pass.peak is its core). A neighbour on its flank pulls
// a centroid of light toward it by all of its own light, but lengthens only the few rays of
// the outline that cross it, and those are left out. An outline that does not close (the star
// in brighter nebulosity) leaves the centroid of its light.
void CentreOnItsContour(const AnalysisPass &pass, StarEstimate *star) {
    const double radius = SkyRadius(pass, *star);
    const double sky = CircleMedian(*pass.image, star->x, star->y, radius);
    if (sky < 0.0 || sky >= double(pass.peak) ||
        !CentreOnContour(*pass.image, radius, sky + 0.5 * (double(pass.peak) - sky), 2, &star->x, &star->y))
        CentreOnItsLight(pass, star);
}

bool MeasureCandidate(const AnalysisPass &pass, LightSourceList *own, StarEstimate star, bool wide);

// The radius fit and the profile tests judge a star's shape against the level a star reaches,
// the frame's peak. A large soft star in glare that is not clipped stays below it, so against
// the peak it would shrink to a point and fail them: a wide star is judged against its own
// core instead (*wide set). Knots of nebulosity are wide and soft too, but faint: the core must
// reach kWideCorePercent of the peak. A wide star whose core makes the frame's peak is judged
// as before (the peak is its core) and is wide all the same: a soft star ranks no lower for
// being the brightest.
AnalysisPass JudgedAgainstOwnCore(const AnalysisPass &pass, const StarEstimate &star, bool *wide) {
    *wide = false;
    if (star.radius / pass.scale < kWideRadius) return pass;
    const int64_t core = int64_t(2.0 * star.radius);  // half the radius, in quarter pixels
    if (core < 1 || core >= kTemplateCount) return pass;
    ShapeStatistics s;
    if (!AnalyzeShapeFrom(*pass.source, &pass.templates->discs[core], star.x, star.y, &s)) return pass;
    if (uint64_t(s.maximum) * 100 < uint64_t(pass.peak) * kWideCorePercent) return pass;
    AnalysisPass own = pass;
    own.peak = s.maximum;
    *wide = true;
    return own;
}

}  // namespace

bool AnalyzeCandidate(const AnalysisPass &pass, LightSourceList *own, int32_t column, int32_t row) {
    StarEstimate star{double(column), double(row), 0.0};
    if (Claimed(pass, star.x, star.y)) return false;
    if (ListContainsPoint(*pass.table, star.x, star.y)) return false;

    double radii[8];
    if (!MeasureRayRadii(pass, star.x, star.y, radii)) return false;

    const RadiusSpread measured = SpreadOf(radii, kAll, 8);
    if (measured.count == 0) return false;
    ClampOutliers(radii, measured);
    if (!Recentre(radii, &star.x, &star.y)) return false;
    if (ListContainsPoint(*own, star.x, star.y)) return false;

    CrossCheck(radii, measured);
    if (!RadiusFromRays(radii, &star.radius)) return false;
    if (!Recentre(radii, &star.x, &star.y)) return false;

    bool wide = false;
    const AnalysisPass judged = JudgedAgainstOwnCore(pass, star, &wide);
    return MeasureCandidate(judged, own, star, wide);
}

namespace {

// From the contrast test to the entry, judged against `pass.peak`; a wide star enters with the
// light it spreads.
bool MeasureCandidate(const AnalysisPass &pass, LightSourceList *own, StarEstimate star, bool wide) {
    if (!ContrastTestPasses(pass, star)) return false;
    if (!Refine(pass, &star)) return false;
    // The quarter-size pass keeps only its large stars (above 6 of its pixels); the others are
    // the full-size pass's, and centring them here would be work thrown away.
    if (pass.Coarse() && !(QuarterStep(star.radius) > 6.0)) return false;

    // Positions are kept to a quarter of a full-size pixel in both passes. The hill climb
    // resolves neither a quarter-size pixel nor a small star's centre to that: both are taken to
    // the centroid of their light.
    if (wide)
        CentreOnItsContour(pass, &star);
    else
        CentreOnItsLight(pass, &star);
    if (pass.Coarse())
        star = {Quantised(star.x, 0.25 * pass.scale), Quantised(star.y, 0.25 * pass.scale), QuarterStep(star.radius)};
    else
        star = {Rounded(star.x, 0.25), Rounded(star.y, 0.25), QuarterStep(star.radius)};
    Photometry light;
    if (!MeasurePhotometry(pass, star, &light)) return false;
    if (!InsideImage(pass, star.x, star.y)) return false;
    const int32_t kind = StarTestKind(pass, star);
    if (!pass.image->Eligible(int32_t(star.x), int32_t(star.y))) return false;
    if (Claimed(pass, star.x, star.y)) return false;

    // The radius fit stops where a soft profile falls to three quarters (the radius the profile
    // tests are made for), far inside the light such a star spreads, and the mean under that
    // disc dims a soft star beside a flat-topped one. A wide star enters as far as its light
    // reaches and as bright as its core (the peak it was judged against) rises over its sky, as
    // clipped stars do: stars of every shape then rank by the light they spread, and none for
    // the nebulosity it sits on. The sky is the median on a circle well outside.
    double radius = star.radius;
    StarLight spread;
    if (wide && kind == LIGHTSOURCE_STAR &&
        MeasureStarLight(*pass.image, star.x, star.y, star.radius, double(pass.peak),
                         SkyRadius(pass, star), &spread)) {
        radius = QuarterStep(spread.reach);
        light.brightness = uint32_t(spread.rise);
    }
    return InsertLightSource(own, star.x, star.y, radius, radius * radius, light.brightness, light.red,
                             light.green, light.blue, kind) >= 0;
}

}  // namespace
