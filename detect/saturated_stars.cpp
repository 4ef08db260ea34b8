// Saturated regions of an analysis image and the stars they hold.
//
// A plateau is a 4-connected region of eligible pixels whose brightness equals the image's
// maximum, at least kMinimumPlateau pixels large (a lone brightest pixel, or two or three equal
// ones at the top of an unsaturated star, are no plateau). The footprint of a plateau that holds
// a star is the plateau and all the light that falls off from it: pixels above the candidate
// level reached by steps that never climb by more than a noise margin. A separate star next to a streak rises above the streak's
// flank, so its core stays outside the footprint.
//
// The star of a plateau is centred on the light around the plateau's core (the part farthest
// from its boundary, where a thin streak does not reach), not on the plateau as a whole, so a
// streak that runs further up than down does not pull it along, and then on the outline of its
// light when the plateau is only a piece of a larger star's top. A larger star whose top stays
// below clipping beside a plateau, whose top the plateau's falloff takes, is found from the
// plateau: the outline of the light on the plateau's side facing it. The plateau test measures
// it to where the median level on a circle around it (which a streak crossing the circle does
// not move) falls below three quarters of the way from the background to the plateau, as the
// radius fit of unsaturated stars does; its entry reaches as far as its light, as a wide star's.
#include "detect/saturated_stars.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "detect/light_centroid.h"
#include "detect/star_measures.h"
#include "runtime/run_status.h"

namespace {

constexpr int64_t kMinimumPlateau = 9;
constexpr double kLargestRadius = 128.0;
// The plateau's core measured by chamfer distances (3 a step along an axis, 4 a diagonal one).
constexpr int32_t kAxisStep = 3, kDiagonalStep = 4;
// Regions whose bounding box exceeds this get no star: nothing that large is a star.
constexpr int64_t kLargestBox = int64_t(4) << 20;

struct Point {
    int32_t x, y;
};

// A pixel of a plateau's falloff and the plateau pixel its light was followed from.
struct FalloffStep {
    Point at, from;
};

// Pixels left to right of one row of a plateau, inclusive.
struct PlateauRun {
    int32_t y, left, right;
};

struct Region {
    int32_t left, top, right, bottom;  // bounding box of the plateau, inclusive
    int64_t count = 0;
};

// Where a plateau's star sits, and how deep inside the plateau, in pixels.
struct PlateauCore {
    double x = 0.0, y = 0.0;
    double depth = 0.0;
};

// A larger star found beside a plateau, whose top the plateau's falloff may take.
struct StarBesidePlateau {
    bool found = false;
    double x = 0.0, y = 0.0;
};

class Scanner {
public:
    Scanner(const AnalysisPass &pass, SaturationMap *map)
        : image_(*pass.image), pass_(pass), map_(map),
          threshold_(uint32_t(uint64_t(pass.peak) * 24 / 100)) {}

    ~Scanner() { DeallocateBuffer(&visited_); }
    bool Run();

private:
    template <class Stored>
    bool Scan();
    template <class Stored>
    bool FindLevel();
    template <class Stored>
    bool ScanPlateaus();
    bool Claim();
    template <class Stored>
    void Settle(Point seed);
    static void SetBit(TrackedBuffer &bits, uint64_t i) {
        static_cast<uint64_t *>(bits.data)[i >> 6] |= uint64_t(1) << (i & 63);
    }
    static bool Bit(const TrackedBuffer &bits, uint64_t i) {
        return (static_cast<const uint64_t *>(bits.data)[i >> 6] >> (i & 63)) & 1;
    }
    void Mark(int32_t x, int32_t y) { SetBit(map_->claimed, image_.Index(x, y)); }
    bool Visited(int32_t x, int32_t y) const { return Bit(visited_, image_.Index(x, y)); }
    // The first unvisited column of row y in [x, end), or end.
    int32_t NextUnvisited(int32_t x, int32_t y, int32_t end) const;
    // An unvisited pixel of a plateau; visiting it claims it.
    bool OnPlateau(int32_t x, int32_t y) const {
        return image_.Inside(x, y) && !Visited(x, y) && image_.Eligible(x, y) && image_.Brightness(x, y) == level_;
    }
    template <class Stored>
    Region FillPlateau(Point seed);
    template <class Stored>
    int32_t FillRun(Point p, Region *region);
    template <class Stored>
    int32_t RunEnd(int32_t x, int32_t y, int32_t end, int32_t direction) const;
    void ReleasePlateau();
    void ClaimFalloff(const Region &region, double reach);
    bool FindStar(const Region &region, double *falloffReach, StarBesidePlateau *beside);
    bool CoreOf(const Region &region, PlateauCore *core) const;
    bool HalfHeight(double x, double y, double skyRadius, double *level) const;
    bool FollowOutline(double radius, double level, double leash, double facingX, double facingY, double *x,
                       double *y, bool *settled) const;
    void CentreOnEdge(double depth, double awayX, double awayY, double *x, double *y) const;
    bool StarBeside(double coreX, double coreY, double depth, double skyRadius, double halfHeight, double *x,
                    double *y) const;
    void AddStarBeside(double x, double y);
    void CentreOnOutline(double depth, double skyRadius, double halfHeight, double *x, double *y) const;

    const AnalysisImage &image_;
    const AnalysisPass &pass_;
    SaturationMap *map_;
    uint32_t threshold_;
    uint32_t level_ = 0;
    std::vector<FalloffStep> pending_;
    std::vector<PlateauRun> runs_;  // the runs of the plateau filled last
    std::vector<int32_t> rows_;     // rows of the image, brightest first
    TrackedBuffer visited_;  // plateau pixels already filled, kept or given back
};

template <class Stored>
uint32_t Decoded(const AnalysisImage &image, Stored value) {
    if constexpr (sizeof(Stored) == 4) return value;
    else return static_cast<const uint32_t *>(image.decode.data)[value];
}

// The brightness of the pixel whose first stored value p points to, as the image's accessor
// gives it; a gray pixel's three equal channels average to the one.
template <class Stored>
uint32_t BrightnessAt(const AnalysisImage &image, const Stored *p) {
    const int32_t step = image.step;
    if (step == 0) return Decoded(image, p[0]);
    return uint32_t((uint64_t(Decoded(image, p[0])) + Decoded(image, p[step]) + Decoded(image, p[2 * step])) / 3);
}

// Sets or clears bits [from, to), a 64-bit word at a time where the span covers one.
void FillBits(void *bits, uint64_t from, uint64_t to, bool set) {
    auto *words = static_cast<uint64_t *>(bits);
    const auto put = [&](uint64_t i) {
        const uint64_t bit = uint64_t(1) << (i & 63);
        words[i >> 6] = set ? words[i >> 6] | bit : words[i >> 6] & ~bit;
    };
    uint64_t i = from;
    for (; i < to && (i & 63) != 0; ++i) put(i);
    for (; i + 64 <= to; i += 64) words[i >> 6] = set ? ~uint64_t(0) : 0;
    for (; i < to; ++i) put(i);
}

// The rows brightest first by the largest value each holds (kept when the image was stored):
// once the level is known, the rows that cannot reach it are all left at once.
std::vector<int32_t> RowsBrightestFirst(const AnalysisImage &image) {
    std::vector<int32_t> order(size_t(image.height));
    for (int64_t j = 0; j < image.height; ++j) order[size_t(j)] = int32_t(j);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return image.RowPeak(a) > image.RowPeak(b); });
    return order;
}

template <class Stored>
bool Scanner::Scan() {
    // FindLevel fails only when the analysis is told to stop, which is no error.
    if (!FindLevel<Stored>() || level_ == 0) return true;
    return ScanPlateaus<Stored>();
}

// The image's maximum over eligible pixels. Rows are searched brightest first until none left
// holds a value that could exceed the maximum so far (no pixel is brighter than its brightest
// channel); channels are compared as stored, so that dim pixels cost no decoding.
template <class Stored>
bool Scanner::FindLevel() {
    const ImageRect &r = image_.rect;
    uint32_t above = image_.FirstValueReaching(level_ + 1);
    for (int32_t j : rows_) {
        if (pass_.Terminated()) return false;
        if (image_.RowPeak(j) < above) break;
        const int32_t y = r.top + j;
        const Stored *row = image_.Row<Stored>(j);
        for (int32_t x = image_.NextReaching(r.left, y, r.right, above); x < r.right;
             x = image_.NextReaching(x + 1, y, r.right, above)) {
            const uint32_t b = BrightnessAt(image_, row + uint64_t(x - r.left) * image_.channels);
            if (b <= level_ || !image_.Eligible(x, y)) continue;
            level_ = b;
            above = image_.FirstValueReaching(b + 1);
        }
    }
    return true;
}

// Fills the plateaus at the level one at a time, in the order of their first pixels (rows
// brightest first, each left to right), and judges each before the next is filled: a plateau's
// core is measured on the claims of those before it. Pixels already filled are passed over a
// word of the visited bits at a time, so a plateau as large as the frame is walked by its fill
// alone.
template <class Stored>
bool Scanner::ScanPlateaus() {
    const ImageRect &r = image_.rect;
    const uint32_t first = image_.FirstValueReaching(level_);
    bool claimed = false;
    for (int32_t j : rows_) {
        if (pass_.Terminated()) break;
        if (image_.RowPeak(j) < first) break;
        const int32_t y = r.top + j;
        const Stored *row = image_.Row<Stored>(j);
        for (int32_t x = image_.NextReaching(r.left, y, r.right, first); x < r.right;
             x = image_.NextReaching(x + 1, y, r.right, first)) {
            if (claimed && Visited(x, y)) {
                x = NextUnvisited(x, y, r.right) - 1;
                continue;
            }
            if (BrightnessAt(image_, row + uint64_t(x - r.left) * image_.channels) != level_ || !image_.Eligible(x, y))
                continue;
            if (!claimed && !Claim()) return false;
            claimed = true;
            Settle<Stored>({x, y});
        }
    }
    return true;
}

// Fills the plateau through the seed, then claims its star's falloff or gives it back. A plateau
// that is the whole frame has no edge to measure a core from: it is given back unmeasured.
template <class Stored>
void Scanner::Settle(Point seed) {
    const Region region = FillPlateau<Stored>(seed);
    double falloffReach;
    StarBesidePlateau beside;
    if (region.count < image_.width * image_.height && FindStar(region, &falloffReach, &beside)) {
        ClaimFalloff(region, falloffReach);
        // Its top taken, the larger star beside is no candidate of the later passes.
        if (beside.found && map_->Claimed(int32_t(beside.x + 0.5), int32_t(beside.y + 0.5)))
            AddStarBeside(beside.x, beside.y);
    } else {
        ReleasePlateau();
    }
}

int32_t Scanner::NextUnvisited(int32_t x, int32_t y, int32_t end) const {
    if (x >= end) return end;
    const auto *words = static_cast<const uint64_t *>(visited_.data);
    const uint64_t start = image_.Index(x, y), stop = start + uint64_t(end - x);
    uint64_t i = start;
    while (i < stop) {
        const uint64_t unvisited = ~words[i >> 6] >> (i & 63);
        if (unvisited != 0) {
            i += uint64_t(std::countr_zero(unvisited));
            break;
        }
        i = (i | 63) + 1;
    }
    return x + int32_t(std::min(i, stop) - start);
}

// Fills the plateau through the seed a row run at a time, marking it claimed; its runs are
// kept until the next fill. A run is filled out as soon as it is met beside one already kept,
// so that each pixel of the plateau is tested in full once; pixels already filled beside a run
// are passed over a word at a time.
template <class Stored>
Region Scanner::FillPlateau(Point seed) {
    Region region{seed.x, seed.y, seed.x, seed.y, 0};
    runs_.clear();
    FillRun<Stored>(seed, &region);
    for (size_t next = 0; next < runs_.size() && !pass_.Terminated(); ++next) {
        const PlateauRun run = runs_[next];
        for (int32_t y : {run.y - 1, run.y + 1}) {
            if (y < image_.rect.top || y >= image_.rect.bottom) continue;
            for (int32_t x = NextUnvisited(run.left, y, run.right + 1); x <= run.right;
                 x = NextUnvisited(x + 1, y, run.right + 1))
                if (OnPlateau(x, y)) x = FillRun<Stored>({x, y}, &region);
        }
    }
    return region;
}

// Fills the run of plateau pixels through p, keeps it and adds it to the region; returns its
// right end.
template <class Stored>
int32_t Scanner::FillRun(Point p, Region *region) {
    const int32_t left = RunEnd<Stored>(p.x, p.y, image_.rect.left - 1, -1);
    const int32_t right = RunEnd<Stored>(p.x, p.y, image_.rect.right, 1);
    const uint64_t from = image_.Index(left, p.y), to = image_.Index(right, p.y) + 1;
    FillBits(visited_.data, from, to, true);
    FillBits(map_->claimed.data, from, to, true);
    runs_.push_back({p.y, left, right});
    region->count += right - left + 1;
    region->left = std::min(region->left, left);
    region->right = std::max(region->right, right);
    region->top = std::min(region->top, p.y);
    region->bottom = std::max(region->bottom, p.y);
    return right;
}

// The last column, before `end`, of the plateau pixels that follow x (one of them) in
// `direction` without a gap. They are unvisited as x is: a fill takes a row's run whole. A gray
// pixel is at the level when its code is one of those that decode to it (the decode tables rise
// with the code).
template <class Stored>
int32_t Scanner::RunEnd(int32_t x, int32_t y, int32_t end, int32_t direction) const {
    const Stored *values = image_.Row<Stored>(y - image_.rect.top);
    const uint8_t *mask = image_.MaskAt(image_.rect.left, y);
    const uint32_t channels = image_.channels;
    const int64_t stop = int64_t(end) - image_.rect.left;
    const auto last = [&](auto atLevel) {
        int64_t i = int64_t(x) - image_.rect.left + direction;
        while (i != stop && mask[i] >= 128 && atLevel(values + uint64_t(i) * channels)) i += direction;
        return image_.rect.left + int32_t(i - direction);
    };
    if (image_.step != 0) return last([&](const Stored *p) { return BrightnessAt(image_, p) == level_; });
    const uint32_t low = image_.FirstValueReaching(level_), span = image_.FirstValueReaching(level_ + 1) - 1 - low;
    return last([=](const Stored *p) { return uint32_t(*p) - low <= span; });  // below low wraps
}

// Gives the plateau just filled back to the ordinary analysis when it holds no star (it stays
// visited): the claimed bits of its runs are cleared, a word at a time where a run covers one.
void Scanner::ReleasePlateau() {
    for (const PlateauRun &run : runs_)
        FillBits(map_->claimed.data, image_.Index(run.left, run.y), image_.Index(run.right, run.y) + 1, false);
}

// Claims the light falling off from the plateau, down to the candidate level and no further
// than `reach` from the plateau. The light is followed outward from all of the plateau at once,
// breadth first, so that each pixel is measured from a plateau pixel near it.
void Scanner::ClaimFalloff(const Region &region, double reach) {
    const uint32_t margin = level_ / 128;
    pending_.clear();
    for (int32_t y = region.top; y <= region.bottom; ++y)
        for (int32_t x = region.left; x <= region.right; ++x)
            if (map_->Claimed(x, y) && image_.Brightness(x, y) == level_) pending_.push_back({{x, y}, {x, y}});
    constexpr int kSteps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (size_t next = 0; next < pending_.size() && !pass_.Terminated(); ++next) {
        const FalloffStep p = pending_[next];
        const uint64_t ceiling = uint64_t(image_.Brightness(p.at.x, p.at.y)) + margin;
        for (const auto &s : kSteps) {
            const int32_t x = p.at.x + s[0], y = p.at.y + s[1];
            if (!image_.Inside(x, y) || map_->Claimed(x, y) || !image_.Eligible(x, y)) continue;
            const uint32_t b = image_.Brightness(x, y);
            if (b < threshold_ || b > ceiling) continue;
            if (std::hypot(x - p.from.x, y - p.from.y) > reach) continue;
            Mark(x, y);
            pending_.push_back({{x, y}, p.from});
        }
    }
}

// The plateau's core: the centroid of its pixels at least three quarters as deep inside it as
// its deepest one, and that depth in pixels. Beyond the frame's edge the plateau is taken to go
// on, so that a star cut by the edge keeps its core. False when the plateau is deeper than the
// largest star.
//
// Two clipped stars close together also make one plateau; it is not split at the ends of its
// deepest pixels, because a bright star trailed by the sky's motion (a capsule of clipped
// pixels, common on fixed-tripod frames) has the same shape and must stay one star.
bool Scanner::CoreOf(const Region &region, PlateauCore *core) const {
    const int64_t w = int64_t(region.right) - region.left + 1, h = int64_t(region.bottom) - region.top + 1;
    if (w * h > kLargestBox) return false;
    std::vector<int32_t> distance(size_t(w * h));
    constexpr int32_t kFar = INT32_MAX / 2;
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i) {
            const int32_t px = region.left + int32_t(i), py = region.top + int32_t(j);
            const bool plateau = map_->Claimed(px, py) && image_.Brightness(px, py) == level_;
            distance[size_t(j * w + i)] = plateau ? kFar : 0;
        }
    // Outside the box: the frame's edge continues the plateau, anything else ends it.
    const ImageRect &r = image_.rect;
    auto at = [&](int64_t i, int64_t j) -> int32_t {
        if (i >= 0 && i < w && j >= 0 && j < h) return distance[size_t(j * w + i)];
        const int64_t px = region.left + i, py = region.top + j;
        return px < r.left || px >= r.right || py < r.top || py >= r.bottom ? kFar : 0;
    };
    auto relax = [&](int64_t i, int64_t j, const int (&steps)[4][3]) {
        int32_t &d = distance[size_t(j * w + i)];
        for (const auto &s : steps) d = std::min(d, at(i + s[0], j + s[1]) + s[2]);
    };
    static constexpr int kForward[4][3] = {{-1, 0, kAxisStep}, {0, -1, kAxisStep}, {-1, -1, kDiagonalStep}, {1, -1, kDiagonalStep}};
    static constexpr int kBackward[4][3] = {{1, 0, kAxisStep}, {0, 1, kAxisStep}, {1, 1, kDiagonalStep}, {-1, 1, kDiagonalStep}};
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i)
            if (distance[size_t(j * w + i)]) relax(i, j, kForward);
    int32_t deepest = 0;
    for (int64_t j = h - 1; j >= 0; --j)
        for (int64_t i = w - 1; i >= 0; --i)
            if (distance[size_t(j * w + i)]) {
                relax(i, j, kBackward);
                deepest = std::max(deepest, distance[size_t(j * w + i)]);
            }
    if (deepest == 0 || deepest >= kFar) return false;
    core->depth = double(deepest) / kAxisStep;
    if (core->depth > kLargestRadius * pass_.scale) return false;  // no star is that large
    double sumX = 0, sumY = 0;
    int64_t n = 0;
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i)
            if (4 * distance[size_t(j * w + i)] >= 3 * deepest) {
                sumX += double(region.left + i);
                sumY += double(region.top + j);
                ++n;
            }
    core->x = sumX / double(n);
    core->y = sumY / double(n);
    return true;
}

double QuarterStep(double v) { return std::trunc(v * 4.0) / 4.0; }

// Half the way from the sky (the median on the circle of `skyRadius` round (x, y)) to the
// plateau's level: the level at which the outline of a star's light is followed. False when the
// sky is not below the plateau.
bool Scanner::HalfHeight(double x, double y, double skyRadius, double *level) const {
    const double sky = CircleMedian(image_, x, y, skyRadius);
    if (sky < 0.0 || sky >= double(level_)) return false;
    *level = sky + 0.5 * (double(level_) - sky);
    return true;
}

// Centres (x, y) on the outline of the light at `level` (`CentreOnContour` on rays out to
// `radius`; only those of the half facing (facingX, facingY) when that is given), one round at a
// time until the centre moves less than 1/8 px (*settled), at most 8 rounds. False, with (x, y)
// unmoved, when the outline does not close or the centre strays further than `leash` from
// where it started.
bool Scanner::FollowOutline(double radius, double level, double leash, double facingX, double facingY, double *x,
                            double *y, bool *settled) const {
    constexpr int kMostRounds = 8;
    constexpr double kSettled = 0.125;  // pixels: half the step positions are kept to
    double cx = *x, cy = *y;
    *settled = false;
    for (int round = 0; round < kMostRounds && !*settled; ++round) {
        const double fromX = cx, fromY = cy;
        if (!CentreOnContour(image_, radius, level, 1, &cx, &cy, facingX, facingY)) return false;
        if (std::hypot(cx - *x, cy - *y) > leash) return false;
        *settled = std::hypot(cx - fromX, cy - fromY) < kSettled;
    }
    *x = cx;
    *y = cy;
    return true;
}

// A plateau may be only a piece of a star's top: a large star whose core stays just below
// clipping, lifted over it off its centre where a faint star or the noise adds to it. Centred on
// the plateau's light, the star lands beside its centre. Such a star's light stays above half the
// way from the sky to the plateau's level out to twice the plateau's reach from its core (`depth`,
// and the pixel to its edge), where a star whose core the plateau is has fallen below it: then
// the star is centred on its outline at that level, followed until it settles, if its centre lies
// within the plateau's reach (further out the outline is a larger star's on whose flank the
// plateau sits, a star of its own). A field star or a streak crossing the outline lengthens only
// the rays that cross it (those are left out). Where the outline does not close (a star in
// brighter nebulosity) the centre stays.
void Scanner::CentreOnOutline(double depth, double skyRadius, double halfHeight, double *x, double *y) const {
    if (CircleMedian(image_, *x, *y, 2.0 * (depth + 1.0)) < halfHeight) return;
    bool settled;
    FollowOutline(skyRadius, halfHeight, depth + 1.0, 0.0, 0.0, x, y, &settled);
}

// A plateau's star beside a larger one is centred on the plateau's edge round it: the outline
// just below the clipping level, measured only on the rays of the half facing away from the
// larger star (`away`), whose light leans the rest of the outline toward it; out to half again
// the plateau's depth, so that a ray toward the other star finds no edge rather than a far one.
// One round at a time until the centre moves less than 1/8 px, kept within the plateau's depth
// of its core.
void Scanner::CentreOnEdge(double depth, double awayX, double awayY, double *x, double *y) const {
    bool settled;
    FollowOutline(1.5 * depth + 1.0, double(level_) - 0.5, depth, awayX, awayY, x, y, &settled);
}

// A larger star beside the plateau whose top stays below clipping, where the plateau's star's
// light runs into it: the plateau's star's light then leans off its core toward that star (from
// the core to (x, y), the light's centroid), and the outline at half the way from the sky to the
// plateau's level, measured on the rays facing the lean, is centred outside the plateau's
// reach, on a top below the plateau's level. (x, y) is moved there. The plateau's falloff takes
// that star's top (the light never climbs on the way there), so it is found here or not at all.
bool Scanner::StarBeside(double coreX, double coreY, double depth, double skyRadius, double halfHeight, double *x,
                         double *y) const {
    const double leanX = *x - coreX, leanY = *y - coreY;
    if (leanX == 0.0 && leanY == 0.0) return false;
    double cx = *x, cy = *y;
    bool settled;
    if (!FollowOutline(skyRadius, halfHeight, std::numeric_limits<double>::infinity(), leanX, leanY, &cx, &cy,
                       &settled) ||
        !settled)
        return false;
    if (std::hypot(cx - coreX, cy - coreY) <= depth + 1.0 || !image_.Inside(int32_t(cx), int32_t(cy))) return false;
    // A top that reaches the plateau's level is the plateau's own: the far end of a star
    // trailed by the sky's motion, whose light leans along the trail, not a star beside it.
    if (CircleMedian(image_, cx, cy, 1.0) >= double(level_)) return false;
    *x = cx;
    *y = cy;
    return true;
}

// Lists the star found beside a plateau at (x, y) as a wide star is listed: as far as its light
// reaches and as bright as its top (the median a pixel round its centre, which the noise of one
// pixel does not move) rises over the sky, the sky measured at four times the radius at which
// its light falls to half its top.
void Scanner::AddStarBeside(double x, double y) {
    const double largest = kLargestRadius * pass_.scale;
    const double top = CircleMedian(image_, x, y, 1.0);
    const double sky = CircleMedian(image_, x, y, largest);
    if (sky < 0.0 || sky >= top) return;
    double half = 1.0;
    while (half < largest && CircleMedian(image_, x, y, half) >= sky + 0.5 * (top - sky)) half += 0.25;
    const StarEstimate star{QuarterStep(x), QuarterStep(y), QuarterStep(half)};
    StarLight spread;
    Photometry light;
    if (!MeasureStarLight(image_, star.x, star.y, star.radius, top, std::min(4.0 * half, largest), &spread) ||
        !MeasurePhotometry(pass_, star, &light))
        return;
    map_->stars.push_back({star.x, star.y, QuarterStep(spread.reach), uint32_t(spread.rise), light.red, light.green,
                           light.blue});
}

// Whether the plateau holds a star: a core at most as deep as the largest star radius, light
// around it that falls to below half the plateau's level (a bright ramp or a flat sky reaching
// the maximum does not) and to three quarters of its height within that radius. In the
// full-size pass the star is measured and kept with the light it spreads, as wide unclipped
// stars are: as far as its light reaches and as bright as the plateau rises over the sky, the
// sky measured on a circle well outside (beyond the plateau test's background circle, which a
// star in glare still lights). A blooming star and a large soft one then rank by the same
// measure.
//
// Its falloff (*falloffReach, in both passes) reaches as far beyond the plateau's edge as its
// light reaches beyond the plateau's depth: unbounded when that cannot be measured. A small
// clipped star on the flank of a larger star whose top stays just below clipping would
// otherwise take that whole top as its falloff (the light never climbs on the way there) and
// the larger star would never be a candidate; its reach ends where the light it holds stops
// being centred on it, short of the larger star's core. When its light leans on a larger star
// beside it (*beside, full-size pass only), the plateau's star is centred on its edge facing
// away from that star.
bool Scanner::FindStar(const Region &region, double *falloffReach, StarBesidePlateau *beside) {
    *falloffReach = std::numeric_limits<double>::infinity();
    PlateauCore core;
    if (region.count < kMinimumPlateau || !CoreOf(region, &core)) return false;
    const double depth = core.depth;
    double x = core.x, y = core.y;
    const double largest = kLargestRadius * pass_.scale;
    const double background = CircleMedian(image_, x, y, 3.0 * depth + 8.0);
    if (background < 0.0 || background > level_ / 2.0) return false;
    if (!CentreOnLight(image_, depth + 2.0, background, 4, &x, &y)) return false;
    // Out to where the light around the star falls to three quarters of the plateau's height.
    const double edge = background + 0.75 * (double(level_) - background);
    double radius = std::max(depth, 1.0);
    for (;; radius += 0.25) {
        if (radius > largest) return false;
        const double median = CircleMedian(image_, x, y, radius);
        if (median >= 0.0 && median < edge) break;
    }
    const double skyRadius = std::min(4.0 * QuarterStep(radius), largest);
    double halfHeight;  // the level whose outline the star, or a larger one beside it, is centred on
    if (HalfHeight(x, y, skyRadius, &halfHeight)) {
        double besideX = x, besideY = y;
        if (pass_.fine && StarBeside(core.x, core.y, depth, skyRadius, halfHeight, &besideX, &besideY)) {
            *beside = {true, besideX, besideY};
            x = core.x;
            y = core.y;
            CentreOnEdge(depth, core.x - besideX, core.y - besideY, &x, &y);
        } else {
            CentreOnOutline(depth, skyRadius, halfHeight, &x, &y);
        }
    }
    const StarEstimate star{QuarterStep(x), QuarterStep(y), QuarterStep(radius)};
    if (!image_.Inside(int32_t(star.x), int32_t(star.y))) return false;
    StarLight spread;
    const bool spreadMeasured = MeasureStarLight(image_, star.x, star.y, star.radius, level_, skyRadius, &spread);
    // The first pixel past the plateau's edge lies `depth` from its core and one from the edge.
    if (spreadMeasured) *falloffReach = spread.reach - depth + 1.0;
    if (!pass_.fine) return true;
    Photometry light;
    if (!MeasurePhotometry(pass_, star, &light)) return false;
    double entryRadius = star.radius;
    if (spreadMeasured) {
        entryRadius = QuarterStep(spread.reach);
        light.brightness = uint32_t(spread.rise);
    }
    map_->stars.push_back({star.x, star.y, entryRadius, light.brightness, light.red, light.green, light.blue});
    return true;
}

bool Scanner::Claim() {
    const uint64_t pixels = uint64_t(image_.width) * uint64_t(image_.height);
    if (ReallocateBuffer((pixels + 63) / 64 * sizeof(uint64_t), &map_->claimed) != 0) {
        SetResultIfNoError(kHostMemFullErr);
        return false;
    }
    std::memset(map_->claimed.data, 0, size_t(map_->claimed.size));
    if (ReallocateBuffer(map_->claimed.size, &visited_) != 0) {
        SetResultIfNoError(kHostMemFullErr);
        return false;
    }
    std::memset(visited_.data, 0, size_t(visited_.size));
    return true;
}

bool Scanner::Run() {
    map_->rect = image_.rect;
    map_->width = image_.width;
    rows_ = RowsBrightestFirst(image_);
    switch (image_.storage) {
        case AnalysisStorage::kCodes8: return Scan<uint8_t>();
        case AnalysisStorage::kCodes16: return Scan<uint16_t>();
        case AnalysisStorage::kWords: break;
    }
    return Scan<uint32_t>();
}

}  // namespace

bool FindSaturatedStars(const AnalysisPass &pass, SaturationMap *map) {
    Scanner scanner(pass, map);
    return scanner.Run();
}

void ReleaseSaturationMap(SaturationMap *map) {
    DeallocateBuffer(&map->claimed);
    map->stars.clear();
}

void SeedSaturatedStars(const SaturationMap &map, int32_t top, int32_t bottom, LightSourceList *list) {
    for (const SaturatedStar &s : map.stars) {
        const int32_t row = int32_t(std::floor(s.y));
        if (row < top || row >= bottom) continue;
        InsertLightSource(list, s.x, s.y, s.radius, s.radius * s.radius, s.brightness, s.red, s.green,
                          s.blue, LIGHTSOURCE_STAR);
    }
}
