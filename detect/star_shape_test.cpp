// The star test against the frame's own stars, and one entry per object.
#include "detect/star_shape_test.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kSkyRingWidth = 4.0;
constexpr double kLongestReach = 160.0;  // pixels of profile; a wider entry is measured within it
constexpr int kFewestPsfStars = 5;
constexpr int64_t kPsfSample = 1024;  // entries the frame's stars are measured on, at most
constexpr double kSkyReach = 10.0;          // half radii of the frame's stars to an entry's sky
constexpr double kSkyBeyondQuarter = 4.0;   // and at least this many of its own quarter radii
constexpr double kPixelSpread = 1.0 / 12.0;  // the second moment of a pixel's square along an axis
constexpr double kLeastOutlineReach = 3.5;   // pixels: far enough to see a short track go on
constexpr double kOutlineNoise = 3.0;        // standard deviations of the sky: the outline's least floor

// ---- Measuring one entry.

double Level(const AnalysisImage &image, int32_t x, int32_t y) { return double(image.Brightness(x, y)); }

// How far the profile is measured: three radii, at least eight pixels beyond the entry.
double ProfileReach(double radius) { return std::clamp(std::max(3.0 * radius, radius + 8.0), 8.0, kLongestReach); }

// The radius at which the profile (mean level and mean distance per one-pixel ring) first falls
// below `level`, interpolated between the rings; 0 when it stays above it within reach.
double RadiusWhereBelow(const std::vector<double> &level, const std::vector<double> &distance, double below) {
    for (size_t k = 1; k < level.size(); ++k) {
        if (level[k] >= below) continue;
        const double span = level[k - 1] - level[k];
        const double t = span > 0.0 ? (level[k - 1] - below) / span : 0.5;
        return distance[k - 1] + std::clamp(t, 0.0, 1.0) * (distance[k] - distance[k - 1]);
    }
    return 0.0;
}

// The profile's level at distance d, interpolated between the rings' mean distances.
double ProfileAt(const std::vector<double> &level, const std::vector<double> &distance, double d) {
    size_t k = size_t(d);
    if (k + 1 >= level.size()) return level.back();
    if (d < distance[k]) {
        if (k == 0) return level[0];
        --k;
    }
    const double span = distance[k + 1] - distance[k];
    const double t = span > 0.0 ? (d - distance[k]) / span : 0.0;
    return level[k] + std::clamp(t, 0.0, 1.0) * (level[k + 1] - level[k]);
}

// The pixels of the box around (x, y) within `reach`, clipped to the image.
struct Box {
    int32_t left, top, right, bottom;
};

Box BoxAround(const AnalysisImage &image, double x, double y, double reach) {
    return {std::max(image.rect.left, int32_t(std::floor(x - reach))),
            std::max(image.rect.top, int32_t(std::floor(y - reach))),
            std::min(image.rect.right, int32_t(std::ceil(x + reach)) + 1),
            std::min(image.rect.bottom, int32_t(std::ceil(y + reach)) + 1)};
}

// The brightest pixel within a pixel and a half of the centre, and its eight neighbours' mean
// over it, both over the sky.
double Sharpness(const AnalysisImage &image, double x, double y, double sky) {
    const Box box = BoxAround(image, x, y, 1.5);
    int32_t bx = -1, by = -1;
    double best = -1.0;
    for (int32_t py = box.top; py < box.bottom; ++py)
        for (int32_t px = box.left; px < box.right; ++px) {
            if ((px - x) * (px - x) + (py - y) * (py - y) > 2.25) continue;
            const double v = Level(image, px, py);
            if (v > best) best = v, bx = px, by = py;
        }
    if (bx < 0 || best <= sky) return 1.0;
    double sum = 0.0;
    int count = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || !image.Inside(bx + dx, by + dy)) continue;
            sum += Level(image, bx + dx, by + dy);
            ++count;
        }
    return count ? std::max(0.0, (sum / count - sky) / (best - sky)) : 1.0;
}

// The pixels of `box` above `floor` (over the sky) within `reach` that join the brightest of
// them within a pixel and a half of the centre: the entry's own light, without a neighbour's.
std::vector<char> LightJoinedToCentre(const AnalysisImage &image, const Box &box, double x, double y, double reach,
                                      double floor) {
    const int32_t width = box.right - box.left, height = box.bottom - box.top;
    std::vector<char> above(size_t(width) * size_t(height), 0);
    int64_t seed = -1;
    double best = floor;
    for (int32_t py = box.top; py < box.bottom; ++py)
        for (int32_t px = box.left; px < box.right; ++px) {
            const double d2 = (px - x) * (px - x) + (py - y) * (py - y);
            if (d2 > reach * reach) continue;
            const double v = Level(image, px, py);
            if (v <= floor) continue;
            const int64_t at = int64_t(py - box.top) * width + (px - box.left);
            above[size_t(at)] = 1;
            if (d2 <= 2.25 && v > best) best = v, seed = at;
        }
    std::vector<char> joined(above.size(), 0);
    if (seed < 0) return joined;
    std::vector<int64_t> pending{seed};
    joined[size_t(seed)] = 1;
    while (!pending.empty()) {
        const int64_t at = pending.back();
        pending.pop_back();
        const int32_t cx = int32_t(at % width), cy = int32_t(at / width);
        for (int32_t ny = std::max(0, cy - 1); ny <= std::min(height - 1, cy + 1); ++ny)
            for (int32_t nx = std::max(0, cx - 1); nx <= std::min(width - 1, cx + 1); ++nx) {
                const size_t next = size_t(ny) * size_t(width) + size_t(nx);
                if (!above[next] || joined[next]) continue;
                joined[next] = 1;
                pending.push_back(int64_t(next));
            }
    }
    return joined;
}

// Minor over major axis of the entry's own light above `floor`, and the deviation of each pixel
// from the radial profile, over the rise, within `reach`.
void MeasureOutline(const AnalysisImage &image, double x, double y, double reach, double floor,
                    const std::vector<double> &level, const std::vector<double> &distance, LightProfile *p) {
    const Box box = BoxAround(image, x, y, reach);
    const std::vector<char> own = LightJoinedToCentre(image, box, x, y, reach, p->sky + floor);
    const int32_t width = box.right - box.left;
    double w = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0, deviation = 0.0;
    int64_t pixels = 0;
    for (int32_t py = box.top; py < box.bottom; ++py)
        for (int32_t px = box.left; px < box.right; ++px) {
            const double dx = px - x, dy = py - y, d = std::sqrt(dx * dx + dy * dy);
            if (d > reach) continue;
            const double v = Level(image, px, py) - p->sky;
            if (own[size_t(py - box.top) * size_t(width) + size_t(px - box.left)]) {
                const double above = v - floor;
                w += above;
                sxx += above * dx * dx;
                syy += above * dy * dy;
                sxy += above * dx * dy;
            }
            const double off = v - ProfileAt(level, distance, d);
            deviation += off * off;
            ++pixels;
        }
    if (w > 0.0) {
        // Each pixel's light fills its square, which spreads it by a twelfth of a pixel squared
        // either way: a star no wider than a pixel or two is not taken for a line.
        sxx = sxx / w + kPixelSpread, syy = syy / w + kPixelSpread, sxy /= w;
        const double mean = 0.5 * (sxx + syy), spread = std::sqrt(0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy);
        const double major = mean + spread, minor = std::max(0.0, mean - spread);
        p->roundness = major > 0.0 ? std::sqrt(minor / major) : 1.0;
    }
    if (pixels > 0 && p->rise > 0.0) p->lumpiness = std::sqrt(deviation / double(pixels)) / p->rise;
}

// The median level of the one-pixel ring at `radius`.
double MedianRingLevel(const AnalysisImage &image, double x, double y, double radius) {
    const Box box = BoxAround(image, x, y, radius + 1.0);
    std::vector<double> levels;
    for (int32_t py = box.top; py < box.bottom; ++py)
        for (int32_t px = box.left; px < box.right; ++px) {
            const double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d >= radius - 0.5 && d < radius + 0.5) levels.push_back(Level(image, px, py));
        }
    if (levels.empty()) return 0.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// The sky ring's scatter: its median absolute deviation from the sky, as a standard deviation.
double SkyNoise(std::vector<double> &levels, double sky) {
    for (double &v : levels) v = std::abs(v - sky);
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return 1.4826 * levels[levels.size() / 2];
}

}  // namespace

LightProfile MeasureLightProfile(const AnalysisImage &image, double x, double y, double reach) {
    LightProfile p;
    reach = std::clamp(reach, 8.0, kLongestReach);
    const Box box = BoxAround(image, x, y, reach + kSkyRingWidth);
    const size_t rings = size_t(reach) + 1;
    std::vector<double> sum(rings, 0.0), distanceSum(rings, 0.0), count(rings, 0.0);
    std::vector<double> skyLevels;
    for (int32_t py = box.top; py < box.bottom; ++py)
        for (int32_t px = box.left; px < box.right; ++px) {
            const double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d >= reach + kSkyRingWidth) continue;
            const double v = Level(image, px, py);
            if (d >= reach) {
                skyLevels.push_back(v);
                continue;
            }
            const size_t k = size_t(d);
            sum[k] += v, distanceSum[k] += d, count[k] += 1.0;
        }
    if (skyLevels.size() < 8 || count[0] == 0.0) return p;
    std::nth_element(skyLevels.begin(), skyLevels.begin() + skyLevels.size() / 2, skyLevels.end());
    p.sky = skyLevels[skyLevels.size() / 2];
    p.noise = SkyNoise(skyLevels, p.sky);

    std::vector<double> &level = p.level, &distance = p.distance;
    for (size_t k = 0; k < rings; ++k) {
        if (count[k] == 0.0) continue;  // rings cut off by the frame's edge
        level.push_back(sum[k] / count[k] - p.sky);
        distance.push_back(distanceSum[k] / count[k]);
    }
    p.rise = std::max(level[0], level.size() > 1 ? level[1] : 0.0);
    if (p.rise <= 0.0) return p;
    p.halfRadius = RadiusWhereBelow(level, distance, 0.5 * p.rise);
    p.quarterRadius = RadiusWhereBelow(level, distance, 0.25 * p.rise);
    p.eighthRadius = RadiusWhereBelow(level, distance, 0.125 * p.rise);
    if (p.halfRadius <= 0.0) return p;
    p.sharpness = Sharpness(image, x, y, p.sky);
    const double outline = p.quarterRadius > 0.0 ? std::max(p.quarterRadius + 1.0, kLeastOutlineReach) : reach;
    MeasureOutline(image, x, y, outline, std::max(0.25 * p.rise, kOutlineNoise * p.noise), level, distance, &p);
    p.measured = true;
    return p;
}

namespace {

// ---- The frame's stars.

double Steepness(const LightProfile &p) {
    return p.quarterRadius > 0.0 && p.halfRadius > 0.0 ? p.quarterRadius / p.halfRadius : INFINITY;
}

// Near the frame's peak a star may be clipped or spread into a wide disc by glare.
bool NearPeak(const LightProfile &p, uint32_t peak) { return p.sky + p.rise >= 0.5 * double(peak); }

double Quantile(std::vector<double> values, double q) {
    const size_t at = std::min(values.size() - 1, size_t(q * double(values.size())));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

// Medians over the well exposed unsaturated entries that look like points. Extended objects are
// wider than stars, so the frame's stars are the narrower part of them: the half radius is taken
// at the lower third, the steepness and sharpness over those near it.
FramePsf MeasureFramePsf(const std::vector<LightProfile> &profiles, uint32_t peak) {
    std::vector<double> halves;
    for (const LightProfile &p : profiles)
        if (p.measured && !NearPeak(p, peak) && p.sharpness > 0.1 && p.quarterRadius > 0.0)
            halves.push_back(p.halfRadius);
    FramePsf psf;
    if (int(halves.size()) < kFewestPsfStars) return psf;
    psf.halfRadius = Quantile(halves, 0.33);
    std::vector<double> steepness, sharpness;
    for (const LightProfile &p : profiles)
        if (p.measured && !NearPeak(p, peak) && p.sharpness > 0.1 && p.quarterRadius > 0.0 &&
            p.halfRadius <= 1.5 * psf.halfRadius) {
            steepness.push_back(Steepness(p));
            sharpness.push_back(p.sharpness);
        }
    if (int(steepness.size()) < kFewestPsfStars) return FramePsf{};
    std::vector<double> skies;
    for (const LightProfile &p : profiles)
        if (p.measured) skies.push_back(p.sky);
    psf.sky = Quantile(skies, 0.25);
    psf.steepness = Quantile(steepness, 0.5);
    psf.sharpness = Quantile(sharpness, 0.5);
    psf.stars = int(steepness.size());
    return psf;
}

// ---- The test.

constexpr double kWingRadius = 3.0;   // half radii of the frame's stars
constexpr double kLongestWing = 0.1;  // of the rise, where a star's light has all but gone
constexpr double kWingNoise = 3.0;    // standard deviations of a ring's level
constexpr double kLeastMedianWingRoundness = 0.8;  // an entry whose wing is read by ring medians
constexpr double kLongestBrightWing = 0.03;   // ... beyond the entry's own half radius
constexpr double kLongestClippedWing = 0.25;  // ... beyond a clipped top's half radius (ring median)
constexpr double kLongestRoundClippedWing = 0.15;  // ... for a clipped top that is not round
constexpr double kLeastHaloRoundness = 0.8;
constexpr double kSharpestShare = 0.35;  // of the stars' sharpness: a hit's neighbours stay dark
constexpr double kUsualSharpness = 0.4;  // of a star about 2.5 px across, when the frame has too few
constexpr double kPairRoundness = 0.55;  // two pixels, the second at half the first's level or more
constexpr double kLeastTrackRoundness = 0.45;  // a track of three pixels reads a third, two equal pixels a half
constexpr double kLeastGlareRoundness = 0.6;
constexpr double kLeastWideRoundness = 0.6;  // of an entry wider than the stars ...
constexpr double kWideOval = 1.2;            // ... by this many of their half radii
constexpr double kLumpiestGlare = 0.15;
constexpr double kMostGlareCurve = 1.05;
constexpr double kLeastClippedGlareRoundness = 0.95;
constexpr double kLumpiestClippedGlare = 0.05;
constexpr double kClipShare = 0.99;    // of the peak: a top that clips
constexpr double kBrightestSky = 0.2;  // of the peak
constexpr double kGlareRise = 0.6;     // of the peak: a disc bright enough to be a star in glare
constexpr double kSteepestDisc = 1.75;  // quarter over half radius
constexpr double kPlateauSharpness = 0.75;  // neighbours of the top within a quarter of it
constexpr double kWideGlare = 3.0;      // half radii of the frame's stars


// The light a star's wing may hold at `radius`: `share` of its rise, and three times what the
// sky's scatter leaves in the mean or median of a one-pixel ring there, so that a faint star's
// noisy wing is not taken for a galaxy's.
double WingAllowance(const LightProfile &p, double share, double radius) {
    const double ringPixels = std::max(8.0, 2.0 * std::numbers::pi * radius);
    return share * p.rise + kWingNoise * p.noise / std::sqrt(ringPixels);
}

// A core like the frame's stars': not sharper, not wider, not shallower, its light all but gone
// at three of their half radii (a galaxy's keeps falling), not drawn out into a track, and not a
// wider oval.
LightSourceClass JudgeAgainstPsf(const LightProfile &p, const FramePsf &psf) {
    if (p.halfRadius > 1.6 * psf.halfRadius + 0.75 || Steepness(p) > psf.steepness + 0.45)
        return LIGHTSOURCE_CLASS_EXTENDED;
    // A star's light is all but gone at three of the stars' half radii, a galaxy's keeps falling.
    // A bright star's wings may still hold a tenth of its rise there (a stretched frame lifts
    // them), but they are gone as far again beyond its own half radius. A faint star's rings are
    // noisy: they may hold what the sky's scatter puts there besides.
    if (p.wingNear > WingAllowance(p, kLongestWing, kWingRadius * psf.halfRadius) &&
        p.wingFar > WingAllowance(p, kLongestBrightWing, p.halfRadius + kWingRadius * psf.halfRadius))
        return LIGHTSOURCE_CLASS_EXTENDED;
    if (p.roundness < kLeastTrackRoundness) return LIGHTSOURCE_CLASS_IRREGULAR;
    // Wider than the stars and oval: a small galaxy, or its core cut by the frame's edge.
    if (p.roundness < kLeastWideRoundness && p.halfRadius > kWideOval * psf.halfRadius)
        return LIGHTSOURCE_CLASS_EXTENDED;
    return LIGHTSOURCE_CLASS_NONE;
}

// A soft disc of glare: round, smooth, and its light falling ever faster outward (from a
// quarter to an eighth of its rise within the step from a half to a quarter), as a star's
// core does; a galaxy's or a nebula's falls ever slower.
bool LooksLikeGlareDisc(const LightProfile &p, double leastRoundness, double lumpiest) {
    const double halfToQuarter = p.quarterRadius - p.halfRadius;
    const double quarterToEighth = p.eighthRadius - p.quarterRadius;
    return p.eighthRadius > 0.0 && quarterToEighth <= kMostGlareCurve * halfToQuarter &&
           p.roundness >= leastRoundness && p.lumpiness <= lumpiest;
}

// A clipped top: its light falls from half to a quarter of its rise within three quarters of its
// half radius, and three of the frame's stars' half radii further out it has all but gone (the
// median of a ring there, which a streak the charge bleeds along does not lift, holds less than
// a sixth of its rise, or a quarter when its outline is round), unless it is a glare disc as
// round and smooth as a star's: a galaxy's core keeps a third or more there and is seldom that
// round.
LightSourceClass JudgeClippedTop(const LightProfile &p, const FramePsf &psf) {
    if (Steepness(p) > std::max(kSteepestDisc, psf.steepness + 0.25)) return LIGHTSOURCE_CLASS_EXTENDED;
    if (p.wing > kLongestClippedWing && !LooksLikeGlareDisc(p, kLeastClippedGlareRoundness, kLumpiestClippedGlare))
        return LIGHTSOURCE_CLASS_EXTENDED;
    // Between the two, a bright star's halo in a stretched frame: round, where a galaxy is oval.
    if (p.wing > kLongestRoundClippedWing && p.roundness < kLeastHaloRoundness) return LIGHTSOURCE_CLASS_EXTENDED;
    return LIGHTSOURCE_CLASS_NONE;
}

// A disc much wider than the frame's stars, unclipped: a star only as a glare disc.
LightSourceClass JudgeWideDisc(const LightProfile &p) {
    if (Steepness(p) > kSteepestDisc) return LIGHTSOURCE_CLASS_EXTENDED;
    return LooksLikeGlareDisc(p, kLeastGlareRoundness, kLumpiestGlare) ? LIGHTSOURCE_CLASS_NONE
                                                                       : LIGHTSOURCE_CLASS_IRREGULAR;
}

bool Clipped(const LightProfile &p, uint32_t peak) {
    return p.sky + p.rise >= kClipShare * double(peak) && p.sharpness >= kPlateauSharpness;
}

bool Sharp(const LightProfile &p, const FramePsf &psf) {
    const double stars = psf.stars > 0 ? psf.sharpness : kUsualSharpness;
    const double core = psf.stars > 0 ? psf.halfRadius : 1.0;
    if (p.sharpness >= kSharpestShare * stars) return false;
    // Narrower than the stars, or no wider and drawn out along two pixels (a hit across two).
    return p.halfRadius < 0.8 * core || (p.halfRadius < core && p.roundness < kPairRoundness);
}

LightSourceClass Judge(const LightProfile &p, const FramePsf &psf, uint32_t peak) {
    if (!p.measured) return LIGHTSOURCE_CLASS_NONE;
    if (Sharp(p, psf)) return LIGHTSOURCE_CLASS_SHARP;
    // A frame of too few ordinary stars gives nothing to compare with: only hits are told apart.
    if (psf.stars == 0) return LIGHTSOURCE_CLASS_NONE;
    if (Clipped(p, peak)) return JudgeClippedTop(p, psf);
    // On a glow a fifth of the way from the frame's sky to its peak (an unresolved cluster core,
    // the bright body of a nebula or galaxy) a spot that does not clip is a knot of that glow as
    // likely as a star: no effect goes there.
    if (p.sky - psf.sky >= kBrightestSky * (double(peak) - psf.sky)) return LIGHTSOURCE_CLASS_EXTENDED;
    const bool bright = p.rise >= kGlareRise * double(peak);
    if (bright && p.halfRadius > kWideGlare * psf.halfRadius) return JudgeWideDisc(p);
    return JudgeAgainstPsf(p, psf);
}

// ---- One entry per object.

// Which of two entries at one place stays: a star before anything else, then the larger.
bool Stronger(const LightSource &a, const LightSource &b) {
    if ((a.kind == LIGHTSOURCE_STAR) != (b.kind == LIGHTSOURCE_STAR)) return a.kind == LIGHTSOURCE_STAR;
    return a.radius > b.radius || (a.radius == b.radius && &a < &b);
}

// Marks every entry whose centre lies inside a stronger entry (within its radius, at least a
// pixel and a half) as suppressed; the compaction drops them.
void SuppressRepeats(LightSourceTable *table) {
    LightSource *entries = table->Entries();
    const double reach = std::max(table->maxRadius, 1.5);
    for (int64_t i = 0; i < table->count; ++i) {
        LightSource &a = entries[i];
        if (a.kind == LIGHTSOURCE_USER) continue;
        for (int64_t j = i - 1; j >= 0 && a.y - entries[j].y <= reach; --j) {
            LightSource &b = entries[j];
            if (b.kind == LIGHTSOURCE_USER) continue;
            const double d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
            const double within = std::max({a.radius, b.radius, 1.5});
            if (d2 > within * within) continue;
            // The weaker of the two goes, unless the stronger one was already taken out.
            if (Stronger(a, b) && !(a.flags & LIGHTSOURCE_SUPPRESSED)) b.flags |= LIGHTSOURCE_SUPPRESSED;
            else if (!(b.flags & LIGHTSOURCE_SUPPRESSED)) a.flags |= LIGHTSOURCE_SUPPRESSED;
        }
    }
}

}  // namespace

namespace {

// The entry's profile with the sky far enough out to hold neither the frame's star light nor
// the entry's own: once more further out while its light reaches that far.
LightProfile MeasureEntry(const AnalysisImage &image, const LightSource &s, const FramePsf &psf, uint32_t peak) {
    LightProfile p;
    double reach = std::max(ProfileReach(s.radius), kSkyReach * psf.halfRadius);
    for (int round = 0; round < 3; ++round) {
        p = MeasureLightProfile(image, s.x, s.y, reach);
        // A sky ring beyond the frame: nearer in, as far as the frame allows.
        for (double nearer = reach / 2.0; !p.measured && nearer >= 8.0; nearer /= 2.0)
            p = MeasureLightProfile(image, s.x, s.y, nearer);
        const double wanted = p.quarterRadius > 0.0 ? kSkyBeyondQuarter * p.quarterRadius : 2.0 * reach;
        if (wanted <= reach || reach >= kLongestReach) break;
        reach = std::min(kLongestReach, wanted);
    }
    if (!p.measured) return p;
    if (Clipped(p, peak)) {
        p.wing = (MedianRingLevel(image, s.x, s.y, p.halfRadius + kWingRadius * psf.halfRadius) - p.sky) / p.rise;
        return p;
    }
    // The wing's light at three of the stars' half radii, and as far again beyond the entry's own
    // half radius: the rings' mean, or where that holds light and the entry is round, their
    // median, which the frame's stars beside the entry do not lift (a round galaxy's smooth wing
    // lifts both alike; an oval one's light is uneven around the ring, so its mean stands).
    const double near = kWingRadius * psf.halfRadius, far = p.halfRadius + kWingRadius * psf.halfRadius;
    p.wingNear = ProfileAt(p.level, p.distance, near);
    p.wingFar = ProfileAt(p.level, p.distance, far);
    if (p.roundness >= kLeastMedianWingRoundness && p.wingNear > WingAllowance(p, kLongestWing, near) &&
        p.wingFar > WingAllowance(p, kLongestBrightWing, far)) {
        p.wingNear = MedianRingLevel(image, s.x, s.y, near) - p.sky;
        p.wingFar = MedianRingLevel(image, s.x, s.y, far) - p.sky;
    }
    return p;
}

}  // namespace

void TestStarShapes(const AnalysisImage &image, uint32_t peak, LightSourceTable *table) {
    LightSource *entries = table->Entries();
    // The frame's stars, from an even sample of the entries.
    const int64_t stride = std::max<int64_t>(1, table->count / kPsfSample);
    std::vector<LightProfile> sample;
    for (int64_t i = 0; i < table->count; i += stride)
        sample.push_back(MeasureLightProfile(image, entries[i].x, entries[i].y, ProfileReach(entries[i].radius)));
    const FramePsf psf = MeasureFramePsf(sample, peak);
    sample.clear();
    // Every entry, judged as it is measured.
    for (int64_t i = 0; i < table->count; ++i) {
        LightSource &s = entries[i];
        if (s.kind == LIGHTSOURCE_USER) continue;
        const LightProfile p = MeasureEntry(image, s, psf, peak);
        const LightSourceClass found = Judge(p, psf, peak);
        // An entry the profile rule left out that looks like the frame's stars is a star after all.
        if (found == LIGHTSOURCE_CLASS_NONE && p.measured && s.brightness > 0 && (psf.stars > 0 || s.kind == LIGHTSOURCE_STAR)) {
            s.kind = s.savedKind = LIGHTSOURCE_STAR;
            // Ranked by its own light: the share of its level the sky under it gives is taken off,
            // so that stars on a bright glow (a cluster's core, a nebula) do not outrank their peers.
            if (p.sky > 0.0) s.brightness = uint32_t(std::lround(double(s.brightness) * p.rise / (p.sky + p.rise)));
        } else if (found != LIGHTSOURCE_CLASS_NONE) {
            s.kind = s.savedKind = LIGHTSOURCE_REJECTED;
        }
        s.flags = (s.flags & ~LIGHTSOURCE_CLASS_MASK) | (uint32_t(found) << LIGHTSOURCE_CLASS_SHIFT);
    }
    SuppressRepeats(table);
    CompactLightSources(table);
}
