// vexolite-starfield: writes a synthetic star field for trying and testing the filter.
//
// The picture depends only on the arguments: the random numbers come from our own splitmix64
// generator and the star profiles use nothing but arithmetic and square roots, which IEEE
// arithmetic gives identically everywhere, so the same arguments always give the same bytes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"

namespace {

struct Options {
    std::string output;
    int width = 1200;
    int height = 800;
    int stars = 300;
    uint64_t seed = 1;
    int depth = 16;
    bool gray = false;
    int bloom = 0;
    int glare = 0;
    bool floatCounts = false;
    bool lightTruth = false;
    // Objects that are not stars, each listed in OUT.objects.csv.
    int galaxies = 0;
    int clusters = 0;
    int nebulae = 0;
    int cosmics = 0;
    int hotPixels = 0;
};

constexpr int kBrightStars = 6;
constexpr double kNoiseSigma = 0.0005;

class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Uniform() { return double(Next() >> 11) * 0x1.0p-53; }
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    // Roughly normal (sum of four uniforms), mean 0 and deviation 1.
    double Normal() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508075688772; }

private:
    uint64_t state_;
};

// A star's radial profile, relative to its peak, at squared distance r2 from its centre.
struct Profile {
    enum Kind { kGaussian, kMoffat25, kMoffat30, kMoffat40 } kind;
    double scale2;  // squared width parameter

    static Profile FromFwhm(Kind kind, double fwhm)
    {
        // Gaussian: sigma = fwhm / 2.3548; Moffat: alpha = fwhm / (2 sqrt(2^(1/beta) - 1)).
        double denominator = 2.3548200450309493;
        if (kind == kMoffat25) denominator = 2.0 * std::sqrt(1.3195079107728942 - 1.0);
        if (kind == kMoffat30) denominator = 2.0 * std::sqrt(1.2599210498948732 - 1.0);
        if (kind == kMoffat40) denominator = 2.0 * std::sqrt(1.1892071150027210 - 1.0);
        const double width = fwhm / denominator;
        return {kind, width * width};
    }

    double At(double r2) const
    {
        if (kind == kGaussian) {
            // (1 - x/16)^16 stands in for exp(-x) so that no libm function is involved.
            double base = 1.0 - r2 / (2.0 * scale2) / 16.0;
            if (base <= 0.0) return 0.0;
            for (int i = 0; i < 4; ++i) base *= base;
            return base;
        }
        const double s = 1.0 + r2 / scale2;
        if (kind == kMoffat25) return 1.0 / (s * s * std::sqrt(s));
        if (kind == kMoffat30) return 1.0 / (s * s * s);
        return 1.0 / (s * s * s * s);
    }
};

struct Star {
    double x, y, peak;
    Profile profile;
    double color[3];
};

// A star so bright that its charge bleeds along its column: a flat streak through the star, up
// and down by different lengths, that fades over a few pixels at its ends.
struct BloomStar {
    Star star;
    double up, down;    // streak lengths from the centre, pixels
    double halfWidth;   // deviation of the streak's horizontal profile
};

struct Canvas {
    int width, height;
    std::vector<double> rgb;  // 3 planes interleaved, display values with 1.0 as white
    double *At(int x, int y) { return &rgb[(size_t(y) * width + x) * 3]; }
};

Star RandomStar(SplitMix64 &random, const Options &options, bool bright)
{
    Star star{};
    star.x = random.Uniform(0.0, options.width);
    star.y = random.Uniform(0.0, options.height);
    if (bright) {
        star.peak = random.Uniform(4.0, 12.0);
        star.profile = Profile::FromFwhm(Profile::kMoffat25, random.Uniform(3.5, 5.0));
    } else {
        // Many faint stars and few bright ones.
        const double u = random.Uniform();
        star.peak = 0.012 + 0.6 * u * u * u;
        const auto kind = Profile::Kind(random.Next() % 4);
        star.profile = Profile::FromFwhm(kind, random.Uniform(2.0, 3.2));
    }
    // Colour temperature: below 0 bluish, above 0 yellowish.
    const double t = random.Uniform(-1.0, 1.0);
    star.color[0] = 1.0 + 0.18 * t;
    star.color[1] = 1.0 + 0.04 * t;
    star.color[2] = 1.0 - 0.22 * t;
    return star;
}

void PaintSky(Canvas &canvas)
{
    static const double kSky[3] = {0.050, 0.056, 0.068};
    static const double kGlow[3] = {0.028, 0.024, 0.017};  // warm light from the lower left
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const double t = 0.4 * (1.0 - double(x) / canvas.width) + 0.6 * double(y) / canvas.height;
            double *pixel = canvas.At(x, y);
            for (int c = 0; c < 3; ++c) pixel[c] = kSky[c] + kGlow[c] * t;
        }
    }
}

// The light a star adds to the frame: the sum over its pixels inside the frame of what it adds,
// averaged over the channels and before anything clips, in units of full scale: as stored
// (`light`) and as linear light (`linear`, the stored values decoded with gamma 2.2, what the
// star adds to the light already there). Summed only when `wanted`; the powers go to the truth
// file alone, never into the picture.
struct AddedLight {
    double light = 0.0, linear = 0.0;
    bool wanted = false;
    void Add(const double *before, double value, const double (&color)[3])
    {
        if (!wanted) return;
        for (int c = 0; c < 3; ++c) {
            light += value * color[c] / 3.0;
            const double base = std::max(0.0, before[c]);
            linear += (std::pow(base + value * color[c], 2.2) - std::pow(base, 2.2)) / 3.0;
        }
    }
};

struct StarLightTruth {
    double x, y;
    AddedLight added;
    const char *kind;
};

AddedLight PaintStar(Canvas &canvas, const Star &star, bool measure)
{
    // Reach out until the star adds less than a fraction of one 16-bit step.
    int radius = 1;
    while (radius < 80 && star.peak * star.profile.At(double(radius) * radius) > 2e-6) ++radius;
    const int x0 = std::max(0, int(star.x) - radius), x1 = std::min(canvas.width - 1, int(star.x) + radius);
    const int y0 = std::max(0, int(star.y) - radius), y1 = std::min(canvas.height - 1, int(star.y) + radius);
    AddedLight light;
    light.wanted = measure;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - star.x, dy = y + 0.5 - star.y;
            const double value = star.peak * star.profile.At(dx * dx + dy * dy);
            double *pixel = canvas.At(x, y);
            light.Add(pixel, value, star.color);
            for (int c = 0; c < 3; ++c) pixel[c] += value * star.color[c];
        }
    }
    return light;
}

BloomStar RandomBloomStar(SplitMix64 &random, const Options &options)
{
    BloomStar bloom{};
    // Away from the frame's edges when the frame leaves room for it.
    const double marginX = std::min(120.0, options.width / 4.0);
    const double marginY = std::min(120.0, options.height / 4.0);
    bloom.star.x = random.Uniform(marginX, options.width - marginX);
    bloom.star.y = random.Uniform(marginY, options.height - marginY);
    bloom.star.peak = random.Uniform(60.0, 200.0);
    bloom.star.profile = Profile::FromFwhm(Profile::kMoffat25, random.Uniform(3.5, 5.0));
    const double t = random.Uniform(-1.0, 1.0);
    bloom.star.color[0] = 1.0 + 0.18 * t;
    bloom.star.color[1] = 1.0 + 0.04 * t;
    bloom.star.color[2] = 1.0 - 0.22 * t;
    bloom.up = random.Uniform(20.0, 100.0);
    bloom.down = random.Uniform(20.0, 100.0);
    bloom.halfWidth = random.Uniform(0.9, 1.6);
    return bloom;
}

void PaintBleed(Canvas &canvas, const BloomStar &bloom)
{
    constexpr double kLevel = 4.0;  // well above full scale: the streak's core is clipped
    constexpr double kFade = 4.0;   // pixels over which the streak ends
    const Star &star = bloom.star;
    const int reach = int(std::ceil(6.0 * bloom.halfWidth));
    const int x0 = std::max(0, int(star.x) - reach), x1 = std::min(canvas.width - 1, int(star.x) + reach);
    const int y0 = std::max(0, int(star.y - bloom.up - 6.0 * kFade));
    const int y1 = std::min(canvas.height - 1, int(star.y + bloom.down + 6.0 * kFade));
    const Profile across{Profile::kGaussian, bloom.halfWidth * bloom.halfWidth};
    for (int y = y0; y <= y1; ++y) {
        const double dy = y + 0.5 - star.y;
        const double beyond = dy < 0 ? -dy - bloom.up : dy - bloom.down;
        const double along = beyond <= 0 ? 1.0 : Profile{Profile::kGaussian, kFade * kFade}.At(beyond * beyond);
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - star.x;
            const double value = kLevel * along * across.At(dx * dx);
            double *pixel = canvas.At(x, y);
            for (int c = 0; c < 3; ++c) pixel[c] += value;
        }
    }
}

// A large bright star in glare: a soft or flat-topped core 30-80 px across peaking at 80-100 %
// of full scale, with a wide halo; its colour makes the channels clip at different radii.
struct GlareStar {
    double x, y, peak;
    double plateau;     // radius of the flat top, pixels (0: a soft top)
    double coreWidth;   // deviation of the core's fall beyond the plateau
    double halo;        // full width at half maximum of the halo
    double color[3];
};

// Light a glare star adds at distance r from its centre, relative to its peak.
double GlareProfile(const GlareStar &star, double r)
{
    const double beyond = std::max(0.0, r - star.plateau);
    const double core = Profile{Profile::kGaussian, star.coreWidth * star.coreWidth}.At(beyond * beyond);
    const double halo = Profile::FromFwhm(Profile::kMoffat25, star.halo).At(r * r);
    return 0.85 * core + 0.15 * halo;
}

GlareStar RandomGlareStar(SplitMix64 &random, const Options &options)
{
    GlareStar star{};
    const double marginX = std::min(150.0, options.width / 4.0);
    const double marginY = std::min(150.0, options.height / 4.0);
    star.x = random.Uniform(marginX, options.width - marginX);
    star.y = random.Uniform(marginY, options.height - marginY);
    const double across = random.Uniform(30.0, 80.0);
    star.plateau = random.Uniform() < 0.5 ? 0.0 : random.Uniform(0.05, 0.2) * across;
    star.coreWidth = (across / 2.0 - star.plateau) / 2.5;
    star.halo = random.Uniform(1.5, 3.0) * across;
    // The sky below adds a little: the brightest channel ends at 80-100 % of full scale or clips.
    star.peak = random.Uniform(0.72, 1.05);
    const double t = random.Uniform(-1.0, 1.0);
    star.color[0] = 1.0 + 0.12 * t;
    star.color[1] = 1.0;
    star.color[2] = 1.0 - 0.12 * t;
    return star;
}

AddedLight PaintGlareStar(Canvas &canvas, const GlareStar &star, bool measure)
{
    const int reach = int(std::ceil(2.0 * star.halo));
    const int x0 = std::max(0, int(star.x) - reach), x1 = std::min(canvas.width - 1, int(star.x) + reach);
    const int y0 = std::max(0, int(star.y) - reach), y1 = std::min(canvas.height - 1, int(star.y) + reach);
    AddedLight light;
    light.wanted = measure;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - star.x, dy = y + 0.5 - star.y;
            const double value = star.peak * GlareProfile(star, std::sqrt(dx * dx + dy * dy));
            double *pixel = canvas.At(x, y);
            light.Add(pixel, value, star.color);
            for (int c = 0; c < 3; ++c) pixel[c] += value * star.color[c];
        }
    }
    return light;
}

// Glare stars stand apart: each core clear of the others' by twice the largest core.
bool ApartFromAll(const GlareStar &star, const std::vector<GlareStar> &others)
{
    for (const GlareStar &other : others)
        if (std::hypot(star.x - other.x, star.y - other.y) < 160.0) return false;
    return true;
}

struct Knot {
    double x, y, fwhm;
};

// Nebulosity under the glare stars: broad clouds and small soft knots, none of them a star.
std::vector<Knot> PaintNebula(Canvas &canvas, SplitMix64 &random, int clouds, int knots)
{
    static const double kTint[3] = {0.9, 0.35, 0.45};  // reddish emission
    auto blob = [&](double cx, double cy, double fwhm, double level) {
        const Profile profile = Profile::FromFwhm(Profile::kGaussian, fwhm);
        const int reach = int(std::ceil(1.6 * fwhm));
        const int x0 = std::max(0, int(cx) - reach), x1 = std::min(canvas.width - 1, int(cx) + reach);
        const int y0 = std::max(0, int(cy) - reach), y1 = std::min(canvas.height - 1, int(cy) + reach);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double value = level * profile.At(dx * dx + dy * dy);
                double *pixel = canvas.At(x, y);
                for (int c = 0; c < 3; ++c) pixel[c] += value * kTint[c];
            }
    };
    for (int i = 0; i < clouds; ++i)
        blob(random.Uniform(0.0, canvas.width), random.Uniform(0.0, canvas.height),
             random.Uniform(0.25, 0.6) * std::min(canvas.width, canvas.height), random.Uniform(0.1, 0.3));
    std::vector<Knot> placed;
    for (int i = 0; i < knots; ++i) {
        const Knot knot{random.Uniform(0.0, canvas.width), random.Uniform(0.0, canvas.height), random.Uniform(12.0, 30.0)};
        blob(knot.x, knot.y, knot.fwhm, random.Uniform(0.05, 0.12));
        placed.push_back(knot);
    }
    return placed;
}

// Writes a CSV file: the header line, then the lines `rows` prints into it; `error` names the
// file when it cannot be written.
template <class Rows>
bool WriteCsv(const std::string &path, const char *header, Rows rows, std::string &error)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    std::fprintf(file, "%s\n", header);
    rows(file);
    const bool written = std::fclose(file) == 0;
    if (!written) error = "cannot write " + path;
    return written;
}

// The true centres of the glare stars (star 1) and of the nebula's knots (star 0), as the
// blooming stars' below; `across` is the core's diameter.
bool WriteGlarePositions(const std::string &path, const std::vector<GlareStar> &stars,
                         const std::vector<Knot> &knots, std::string &error)
{
    return WriteCsv(path, "x,y,across,star", [&](FILE *file) {
        for (const GlareStar &s : stars)
            std::fprintf(file, "%.4f,%.4f,%.1f,1\n", s.x - 0.5, s.y - 0.5, 5.0 * s.coreWidth + 2.0 * s.plateau);
        for (const Knot &k : knots) std::fprintf(file, "%.4f,%.4f,%.1f,0\n", k.x - 0.5, k.y - 0.5, k.fwhm);
    }, error);
}

// The true centres of the blooming stars, in the filter's pixel coordinates (the centre of
// pixel (i, j) is at (i, j)), one line each.
bool WriteBloomPositions(const std::string &path, const std::vector<BloomStar> &blooms, std::string &error)
{
    return WriteCsv(path, "x,y,up,down", [&](FILE *file) {
        for (const BloomStar &b : blooms)
            std::fprintf(file, "%.4f,%.4f,%.1f,%.1f\n", b.star.x - 0.5, b.star.y - 0.5, b.up, b.down);
    }, error);
}

// Every star's true centre (filter coordinates) and the light it adds, brightest first.
bool WriteLightTruth(const std::string &path, std::vector<StarLightTruth> stars, std::string &error)
{
    std::stable_sort(stars.begin(), stars.end(),
                     [](const StarLightTruth &a, const StarLightTruth &b) { return a.added.light > b.added.light; });
    return WriteCsv(path, "x,y,light,linear,kind", [&](FILE *file) {
        for (const StarLightTruth &s : stars)
            std::fprintf(file, "%.4f,%.4f,%.4f,%.4f,%s\n", s.x - 0.5, s.y - 0.5, s.added.light, s.added.linear,
                         s.kind);
    }, error);
}

// ---- Objects that are not stars. Each is listed with its centre, the reach within which no
// effect may sit, and its kind.

struct ObjectTruth {
    double x, y, reach;
    const char *kind;
};

// Adds `value` times the colour to one pixel inside the canvas.
void AddToPixel(Canvas &canvas, int x, int y, double value, const double (&color)[3])
{
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    double *pixel = canvas.At(x, y);
    for (int c = 0; c < 3; ++c) pixel[c] += value * color[c];
}

// A galaxy: a Sersic profile of index 1..4, 10-80 px across its half light, elliptical and turned, its centre
// softened to the seeing; some with a bright core (a compact bulge) that clips.
ObjectTruth PaintGalaxy(Canvas &canvas, SplitMix64 &random)
{
    const double x = random.Uniform(0.0, canvas.width), y = random.Uniform(0.0, canvas.height);
    const int n = 1 + int(random.Next() % 4);
    const double across = random.Uniform(10.0, 80.0);
    const double re = across / 2.0;
    const double bn = 2.0 * n - 1.0 / 3.0;
    const double axis = random.Uniform(0.45, 1.0), turn = random.Uniform(0.0, 3.14159265358979);
    const double c = std::cos(turn), s = std::sin(turn);
    const bool brightCore = random.Uniform() < 0.4;
    const double peak = brightCore ? random.Uniform(0.9, 1.6) : random.Uniform(0.25, 0.8);
    const double soft2 = 1.5 * 1.5;
    const double centre = std::exp(-bn * std::pow(std::sqrt(soft2) / re, 1.0 / n));
    const double color[3] = {1.08, 1.0, 0.86};  // old stars: yellowish
    const int reach = int(std::ceil(4.0 * across));
    for (int py = int(y) - reach; py <= int(y) + reach; ++py)
        for (int px = int(x) - reach; px <= int(x) + reach; ++px) {
            const double dx = px + 0.5 - x, dy = py + 0.5 - y;
            const double u = c * dx + s * dy, v = (-s * dx + c * dy) / axis;
            const double r = std::sqrt(u * u + v * v + soft2);
            AddToPixel(canvas, px, py, peak * std::exp(-bn * std::pow(r / re, 1.0 / n)) / centre, color);
        }
    return {x - 0.5, y - 0.5, std::max(6.0, across / 2.0), "galaxy"};
}

// A globular cluster: an unresolved glow in a King profile and thousands of faint stars drawn
// from it, resolved only outside the core.
ObjectTruth PaintCluster(Canvas &canvas, SplitMix64 &random, std::vector<Star> *resolved)
{
    const double x = random.Uniform(0.2, 0.8) * canvas.width, y = random.Uniform(0.2, 0.8) * canvas.height;
    const double core = random.Uniform(8.0, 20.0), tidal = random.Uniform(8.0, 12.0) * core;
    const double level = random.Uniform(0.6, 1.2);
    const double color[3] = {1.05, 1.0, 0.9};
    auto king = [&](double r) {
        if (r >= tidal) return 0.0;
        const double a = 1.0 / std::sqrt(1.0 + r * r / (core * core)), t = 1.0 / std::sqrt(1.0 + tidal * tidal / (core * core));
        return (a - t) * (a - t) / ((1.0 - t) * (1.0 - t));
    };
    const int reach = int(std::ceil(tidal));
    for (int py = int(y) - reach; py <= int(y) + reach; ++py)
        for (int px = int(x) - reach; px <= int(x) + reach; ++px) {
            const double dx = px + 0.5 - x, dy = py + 0.5 - y;
            AddToPixel(canvas, px, py, level * king(std::sqrt(dx * dx + dy * dy)), color);
        }
    // The stars follow the glow: radii drawn by rejection under r times the profile.
    for (int i = 0, tries = 0; i < 2000 && tries < 200000; ++tries) {
        const double r = random.Uniform(0.0, tidal);
        if (random.Uniform() > king(r) * r / core || r < 1.5 * core) continue;
        const double angle = random.Uniform(0.0, 6.28318530717959);
        Star star{};
        star.x = x + r * std::cos(angle);
        star.y = y + r * std::sin(angle);
        const double u = random.Uniform();
        star.peak = 0.02 + 0.25 * u * u * u;
        star.profile = Profile::FromFwhm(Profile::kMoffat30, random.Uniform(2.2, 3.0));
        star.color[0] = star.color[1] = star.color[2] = 1.0;
        resolved->push_back(star);
        ++i;
    }
    return {x - 0.5, y - 0.5, 1.5 * core, "cluster"};
}

// A nebula patch: clumps within clumps (each level smaller and fainter, around the one above),
// with a few bright knots; the patch's brightest clumps and the knots are listed.
void PaintNebulaPatch(Canvas &canvas, SplitMix64 &random, std::vector<ObjectTruth> *truth)
{
    static const double kTint[3] = {0.95, 0.45, 0.55};
    auto blob = [&](double cx, double cy, double fwhm, double level) {
        const Profile profile = Profile::FromFwhm(Profile::kGaussian, fwhm);
        const int reach = int(std::ceil(1.6 * fwhm));
        for (int py = int(cy) - reach; py <= int(cy) + reach; ++py)
            for (int px = int(cx) - reach; px <= int(cx) + reach; ++px) {
                const double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
                AddToPixel(canvas, px, py, level * profile.At(dx * dx + dy * dy), kTint);
            }
    };
    struct Clump {
        double x, y, fwhm;
    };
    std::vector<Clump> level{{random.Uniform(0.0, canvas.width), random.Uniform(0.0, canvas.height), random.Uniform(120.0, 220.0)}};
    double strength = random.Uniform(0.15, 0.3);
    blob(level[0].x, level[0].y, level[0].fwhm, strength);
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<Clump> next;
        strength *= 0.75;
        for (const Clump &c : level)
            for (int i = 0; i < 4; ++i) {
                const Clump child{c.x + random.Normal() * c.fwhm * 0.4, c.y + random.Normal() * c.fwhm * 0.4, c.fwhm * 0.4};
                blob(child.x, child.y, child.fwhm, strength * random.Uniform(0.5, 1.0));
                next.push_back(child);
                if (child.fwhm < 40.0) truth->push_back({child.x - 0.5, child.y - 0.5, child.fwhm / 2.0, "nebula"});
            }
        level = next;
    }
    for (int i = 0; i < 5; ++i) {
        const Clump &around = level[random.Next() % level.size()];
        const double kx = around.x + random.Normal() * 6.0, ky = around.y + random.Normal() * 6.0;
        const double fwhm = random.Uniform(6.0, 16.0);
        blob(kx, ky, fwhm, random.Uniform(0.3, 0.8));
        truth->push_back({kx - 0.5, ky - 0.5, std::max(4.0, fwhm / 2.0), "knot"});
    }
}

// A cosmic ray: a hit of one or two pixels, or a short track, at a few times full scale or less;
// in every channel, as a monochrome sensor records it.
ObjectTruth PaintCosmicRay(Canvas &canvas, SplitMix64 &random)
{
    const double white[3] = {1.0, 1.0, 1.0};
    const int x = int(random.Uniform(2.0, canvas.width - 2.0)), y = int(random.Uniform(2.0, canvas.height - 2.0));
    const double level = random.Uniform(0.6, 3.0);
    const int kind = int(random.Next() % 3);
    if (kind == 0) {
        AddToPixel(canvas, x, y, level, white);
        return {double(x), double(y), 2.0, "cosmic"};
    }
    if (kind == 1) {
        AddToPixel(canvas, x, y, level, white);
        AddToPixel(canvas, x + int(random.Next() % 2), y + 1, 0.6 * level, white);
        return {double(x), double(y), 2.5, "cosmic"};
    }
    const double angle = random.Uniform(0.0, 6.28318530717959), length = random.Uniform(3.0, 9.0);
    for (double t = 0.0; t <= length; t += 0.5)
        AddToPixel(canvas, int(x + t * std::cos(angle)), int(y + t * std::sin(angle)), 0.5 * level, white);
    return {x + 0.5 * length * std::cos(angle), y + 0.5 * length * std::sin(angle), length / 2.0 + 2.0, "cosmic"};
}

// A hot pixel: one pixel far above its neighbours, in one channel or all of them.
ObjectTruth PaintHotPixel(Canvas &canvas, SplitMix64 &random)
{
    const int x = int(random.Uniform(0.0, canvas.width)), y = int(random.Uniform(0.0, canvas.height));
    double color[3] = {1.0, 1.0, 1.0};
    if (random.Uniform() < 0.5) {
        const int only = int(random.Next() % 3);
        for (int c = 0; c < 3; ++c) color[c] = c == only ? 1.0 : 0.0;
    }
    AddToPixel(canvas, x, y, random.Uniform(0.4, 1.5), color);
    return {double(x), double(y), 2.0, "hot"};
}

bool WriteObjects(const std::string &path, const std::vector<ObjectTruth> &objects, std::string &error)
{
    return WriteCsv(path, "x,y,reach,kind", [&](FILE *file) {
        for (const ObjectTruth &o : objects) std::fprintf(file, "%.4f,%.4f,%.1f,%s\n", o.x, o.y, o.reach, o.kind);
    }, error);
}

// OUT with its extension replaced by `ending` (".csv").
std::string PositionsPath(const std::string &output, const char *ending = ".csv")
{
    const size_t slash = output.find_last_of('/');
    const size_t dot = output.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? output.substr(0, dot) : output) + ending;
}

// Counts of a 16-bit sensor kept as floats, as stacking and calibration programs write them.
constexpr double kCountsScale = 65535.0;

void StoreSample(double value, int depth, bool counts, uint8_t *target)
{
    value = std::clamp(value, 0.0, 1.0);
    if (counts) value *= kCountsScale;
    if (depth == 8) {
        *target = uint8_t(std::floor(value * 255.0 + 0.5));
    } else if (depth == 16) {
        const uint16_t sample = uint16_t(std::floor(value * 65535.0 + 0.5));
        std::memcpy(target, &sample, 2);
    } else {
        const float sample = float(value);
        std::memcpy(target, &sample, 4);
    }
}

// Converts to the document's planes and depth, adding the sensor noise per stored sample.
hostkit::Document MakeDocument(Canvas &canvas, const Options &options, SplitMix64 &noise)
{
    hostkit::Document doc;
    doc.width = canvas.width;
    doc.height = canvas.height;
    doc.colorPlanes = options.gray ? 1 : 3;
    doc.bytesPerSample = options.depth / 8;
    if (options.depth == 8) doc.imageMode = options.gray ? plugInModeGrayScale : plugInModeRGBColor;
    if (options.depth == 16) doc.imageMode = options.gray ? plugInModeGray16 : plugInModeRGB48;
    if (options.depth == 32) doc.imageMode = options.gray ? plugInModeGray32 : plugInModeRGB96;
    doc.pixels.resize(doc.rowBytes() * size_t(doc.height));
    uint8_t *target = doc.pixels.data();
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const double *pixel = canvas.At(x, y);
            if (options.gray) {
                const double luma = 0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2];
                StoreSample(luma + kNoiseSigma * noise.Normal(), options.depth, options.floatCounts, target);
                target += doc.bytesPerSample;
                continue;
            }
            for (int c = 0; c < 3; ++c, target += doc.bytesPerSample)
                StoreSample(pixel[c] + kNoiseSigma * noise.Normal(), options.depth, options.floatCounts, target);
        }
    }
    return doc;
}

bool ParseNumber(std::string_view text, uint64_t low, uint64_t high, uint64_t &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool SetNumericOption(std::string_view name, std::string_view value, Options &options, std::string &problem)
{
    uint64_t number = 0;
    bool valid = false;
    if (name == "--width") {
        valid = ParseNumber(value, 1, 20000, number);
        options.width = int(number);
    } else if (name == "--height") {
        valid = ParseNumber(value, 1, 20000, number);
        options.height = int(number);
    } else if (name == "--stars") {
        valid = ParseNumber(value, 0, 1000000, number);
        options.stars = int(number);
    } else if (name == "--seed") {
        valid = ParseNumber(value, 0, UINT64_MAX, number);
        options.seed = number;
    } else if (name == "--bloom") {
        valid = ParseNumber(value, 0, 1000, number);
        options.bloom = int(number);
    } else if (name == "--glare") {
        valid = ParseNumber(value, 0, 1000, number);
        options.glare = int(number);
    } else if (name == "--galaxies" || name == "--clusters" || name == "--nebulae" || name == "--cosmics" ||
               name == "--hot-pixels") {
        valid = ParseNumber(value, 0, 10000, number);
        int *count = name == "--galaxies"  ? &options.galaxies
                     : name == "--clusters" ? &options.clusters
                     : name == "--nebulae"  ? &options.nebulae
                     : name == "--cosmics"  ? &options.cosmics
                                            : &options.hotPixels;
        *count = int(number);
    } else if (name == "--depth") {
        valid = ParseNumber(value, 8, 32, number) && (number == 8 || number == 16 || number == 32);
        options.depth = int(number);
    } else {
        problem = "unknown option " + std::string(name);
        return false;
    }
    if (!valid) problem = "invalid value for " + std::string(name) + ": " + std::string(value);
    return valid;
}

bool ParseArguments(int argc, char **argv, Options &options, std::string &problem)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--gray") {
            options.gray = true;
        } else if (arg == "--float-counts") {
            options.floatCounts = true;
        } else if (arg == "--light-truth") {
            options.lightTruth = true;
        } else if (arg.starts_with("--")) {
            if (i + 1 >= argc) {
                problem = std::string(arg) + " needs a value";
                return false;
            }
            if (!SetNumericOption(arg, argv[++i], options, problem)) return false;
        } else if (options.output.empty()) {
            options.output = arg;
        } else {
            problem = "more than one output file given";
            return false;
        }
    }
    if (options.output.empty()) problem = "no output file given";
    if (options.floatCounts) options.depth = 32;
    return problem.empty();
}

constexpr const char *kUsage =
    "usage: vexolite-starfield OUT [--width W] [--height H] [--stars N] [--seed S] "
    "[--depth 8|16|32] [--gray] [--bloom N] [--glare N] [--float-counts] [--light-truth]\n"
    "  [--galaxies N] [--clusters N] [--nebulae N] [--cosmics N] [--hot-pixels N]\n"
    "  --bloom N adds N saturated stars that bleed along their columns; their true\n"
    "  centres go to OUT with the extension .csv\n"
    "  --glare N adds N large bright stars (30-80 px, soft or flat tops) on nebulosity;\n"
    "  their true centres go to OUT with the ending .glare.csv\n"
    "  --float-counts writes floats in counts (0..65535) instead of 0..1\n"
    "  --light-truth writes every star's true centre and total light (sum of what it\n"
    "  adds before clipping, full scale 1 per pixel; as stored and decoded with gamma 2.2)\n"
    "  to OUT with the ending .light.csv\n"
    "  --galaxies, --clusters, --nebulae, --cosmics, --hot-pixels add objects that are not\n"
    "  stars (galaxies, globular clusters, nebula patches with knots, cosmic rays, hot\n"
    "  pixels); each is listed (x,y,reach,kind) in OUT with the ending .objects.csv\n";

bool AsksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return true;
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    std::string problem;
    if (!ParseArguments(argc, argv, options, problem)) {
        std::fprintf(stderr, "vexolite-starfield: %s\n%s", problem.c_str(), kUsage);
        return 2;
    }

    SplitMix64 random(options.seed);
    SplitMix64 noise(options.seed ^ 0x6E6F697365ull);
    Canvas canvas{options.width, options.height, std::vector<double>(size_t(options.width) * options.height * 3)};
    PaintSky(canvas);
    std::vector<StarLightTruth> lights;
    auto paintStar = [&](const Star &star, const char *kind) {
        lights.push_back({star.x, star.y, PaintStar(canvas, star, options.lightTruth), kind});
    };
    for (int i = 0; i < options.stars; ++i) paintStar(RandomStar(random, options, false), "field");
    for (int i = 0; i < std::min(kBrightStars, options.stars); ++i) paintStar(RandomStar(random, options, true), "bright");
    // Their own generator, so that fields without them stay as they were.
    SplitMix64 bloomRandom(options.seed ^ 0x626C6F6F6Dull);
    std::vector<BloomStar> blooms;
    for (int i = 0; i < options.bloom; ++i) {
        blooms.push_back(RandomBloomStar(bloomRandom, options));
        paintStar(blooms.back().star, "bloom");
        PaintBleed(canvas, blooms.back());
    }

    SplitMix64 glareRandom(options.seed ^ 0x676C617265ull);
    std::vector<GlareStar> glares;
    std::vector<Knot> knots;
    if (options.glare > 0) knots = PaintNebula(canvas, glareRandom, 3, 2 * options.glare);
    for (int i = 0, tries = 0; i < options.glare && tries < 1000 * options.glare; ++tries) {
        const GlareStar star = RandomGlareStar(glareRandom, options);
        if (!ApartFromAll(star, glares)) continue;
        glares.push_back(star);
        lights.push_back({star.x, star.y, PaintGlareStar(canvas, star, options.lightTruth), "glare"});
        ++i;
    }

    // Their own generator too; galaxies and clouds go under the stars, hits on top of them.
    SplitMix64 objectRandom(options.seed ^ 0x6F626A656374ull);
    std::vector<ObjectTruth> objects;
    for (int i = 0; i < options.nebulae; ++i) PaintNebulaPatch(canvas, objectRandom, &objects);
    for (int i = 0; i < options.galaxies; ++i) objects.push_back(PaintGalaxy(canvas, objectRandom));
    for (int i = 0; i < options.clusters; ++i) {
        std::vector<Star> resolved;
        objects.push_back(PaintCluster(canvas, objectRandom, &resolved));
        for (const Star &star : resolved) paintStar(star, "cluster");
    }
    for (int i = 0; i < options.cosmics; ++i) objects.push_back(PaintCosmicRay(canvas, objectRandom));
    for (int i = 0; i < options.hotPixels; ++i) objects.push_back(PaintHotPixel(canvas, objectRandom));
    const bool anyObjects = options.galaxies + options.clusters + options.nebulae + options.cosmics + options.hotPixels > 0;

    std::string error;
    if (!WriteImageFile(options.output, MakeDocument(canvas, options, noise), error) ||
        (!blooms.empty() && !WriteBloomPositions(PositionsPath(options.output), blooms, error)) ||
        (!glares.empty() && !WriteGlarePositions(PositionsPath(options.output, ".glare.csv"), glares, knots, error)) ||
        (anyObjects && !WriteObjects(PositionsPath(options.output, ".objects.csv"), objects, error)) ||
        (options.lightTruth && !WriteLightTruth(PositionsPath(options.output, ".light.csv"), lights, error))) {
        std::fprintf(stderr, "vexolite-starfield: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
