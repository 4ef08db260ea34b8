// Every kind of frame vexolite-starfield makes, with the truth it writes beside it: each bright
// star it places (blooming or in glare) is found within a pixel of its true centre and receives
// effects at Default Settings (Quantity 50), and nothing along a bleed streak or on a knot of
// nebulosity does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::CommandResult;
using testing_support::RunCommand;

struct Entry {
    double x, y, radius;
};

// Truth: a star to find, or a region where no effect may be (a streak, a knot).
struct Truth {
    std::vector<Entry> stars;
    struct Region {
        double left, top, right, bottom;
    };
    std::vector<Region> forbidden;
};

std::vector<std::vector<double>> ReadRows(const std::string &path, size_t columns) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);  // header
    std::vector<std::vector<double>> rows;
    while (std::getline(file, line)) {
        std::vector<double> row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
        if (row.size() == columns) rows.push_back(row);
    }
    return rows;
}

// Blooming stars: x,y,up,down. The streak is forbidden beyond the star's own core.
void AddBlooms(const std::string &path, Truth &truth) {
    for (const auto &r : ReadRows(path, 4)) {
        truth.stars.push_back({r[0], r[1], 0});
        truth.forbidden.push_back({r[0] - 3, r[1] - r[2], r[0] + 3, r[1] - 16});
        truth.forbidden.push_back({r[0] - 3, r[1] + 16, r[0] + 3, r[1] + r[3]});
    }
}

// Glare stars and knots: x,y,across,star (1 a star, 0 a knot, forbidden over half its width).
void AddGlare(const std::string &path, Truth &truth) {
    for (const auto &r : ReadRows(path, 4)) {
        if (r[3] == 1.0) {
            truth.stars.push_back({r[0], r[1], r[2] / 2});
            continue;
        }
        const double half = r[2] / 2;
        truth.forbidden.push_back({r[0] - half, r[1] - half, r[0] + half, r[1] + half});
    }
}

std::vector<Entry> ParseStars(const std::string &csv) {
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    std::vector<Entry> entries;
    while (std::getline(lines, line)) {
        Entry e{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &e.x, &e.y, &e.radius) == 3) entries.push_back(e);
    }
    return entries;
}

struct FieldCase {
    const char *name;
    const char *file;       // the frame's name, whose extension picks its format
    const char *arguments;  // for vexolite-starfield
    bool glare;             // glare stars, in NAME.glare.csv (blooming stars are in NAME.csv)
};

class GeneratedFields : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vexolite-fields-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Check(const FieldCase &c) {
        SCOPED_TRACE(c.name);
        const fs::path frame = folder_ / c.file;
        const CommandResult made =
            RunCommand(std::string(VEXOLITE_STARFIELD_PATH) + " " + frame.string() + " " + c.arguments);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        Truth truth;
        fs::path table = frame;
        if (c.glare) AddGlare(table.replace_extension(".glare.csv").string(), truth);
        const fs::path blooms = fs::path(frame).replace_extension(".csv");
        if (fs::exists(blooms)) AddBlooms(blooms.string(), truth);  // a frame may hold both kinds
        ASSERT_FALSE(truth.stars.empty());

        // Quantity 50 is the Default Settings' value: these are the entries given effects.
        const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " stars " + frame.string() +
                                             " --format csv --quantity 50 2>/dev/null");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<Entry> withEffects = ParseStars(run.output);
        for (const Entry &star : truth.stars) {
            bool found = false;
            for (const Entry &e : withEffects) found |= std::hypot(e.x - star.x, e.y - star.y) <= 1.0;
            EXPECT_TRUE(found) << "no effect on the star at " << star.x << "," << star.y << "\n" << run.output;
        }
        for (const Entry &e : withEffects)
            for (const Truth::Region &r : truth.forbidden)
                EXPECT_FALSE(e.x >= r.left && e.x <= r.right && e.y >= r.top && e.y <= r.bottom)
                    << "an effect at " << e.x << "," << e.y << " on a streak or knot";
    }

    fs::path folder_;
};

TEST_F(GeneratedFields, BloomingStarsInEveryFormatGetEffectsAndTheirStreaksNone) {
    const FieldCase cases[] = {
        {"16-bit RGB TIFF", "bloom.tif", "--width 1000 --height 700 --stars 200 --bloom 3 --seed 5", false},
        {"8-bit RGB PNG", "bloom.png", "--width 900 --height 600 --stars 150 --bloom 2 --seed 6 --depth 8", false},
        {"mono float FITS", "bloom.fits", "--width 900 --height 600 --stars 150 --bloom 2 --seed 7 --gray --depth 32", false},
        {"float FITS in counts", "counts.fits", "--width 1000 --height 700 --stars 200 --bloom 3 --seed 5 --float-counts", false},
        {"float TIFF in counts", "counts.tif", "--width 900 --height 600 --stars 150 --bloom 2 --seed 8 --float-counts", false},
    };
    for (const FieldCase &c : cases) Check(c);
}

// Large soft or flat-topped stars in glare on nebulosity, clipped in some channels or none.
TEST_F(GeneratedFields, GlareStarsGetEffectsAndNebulaKnotsNone) {
    const FieldCase cases[] = {
        {"glare, 16-bit RGB", "glare.tif", "--width 1200 --height 800 --glare 4 --seed 8", true},
        {"glare, float counts", "glare.fits", "--width 1200 --height 800 --glare 4 --seed 8 --float-counts", true},
        {"glare, mono 16-bit", "glare-gray.tif", "--width 1200 --height 800 --glare 3 --seed 9 --gray", true},
    };
    for (const FieldCase &c : cases) Check(c);
}

// Soft stars whose core comes close to the frame's peak (seed 7: one 51 px across) and a small
// soft one whose rays find an edge within 5 px (seed 9: 34 px across) rank with the larger,
// flat-topped ones. A flat-topped star 76 px across whose top stays just below clipping in one
// channel, with a field star on its flank that clips (seed 3 at 351.9,366.3): the field star's
// clipped core took the whole top as its falloff and stood in its place. A soft star 62 px
// across whose top stays just below clipping, lifted over it 2 px off its centre by a faint star
// (seed 24 at 240.11,516.36): centred on that small plateau's light, it was 1.96 px off. A
// soft star 41 px across whose top stays below clipping, beside a field star whose clipped
// core its light widens (seed 22 at 999.16,466.56): the field star's falloff took its top, and
// it was left out (the field star's entry, 8.31 px off, stood for it).
TEST_F(GeneratedFields, EveryGlareStarGetsEffects) {
    const FieldCase cases[] = {
        {"glare, 16-bit RGB, seed 7", "glare7.tif", "--width 1200 --height 800 --glare 4 --seed 7", true},
        {"glare, 16-bit RGB, seed 9", "glare9.tif", "--width 1200 --height 800 --glare 4 --seed 9", true},
        {"glare with a clipped star on its flank", "glare3.tif", "--width 900 --height 600 --stars 60 --glare 2 --seed 3", true},
        {"glare whose soft top a faint star lifts over clipping", "glare24.tif", "--width 1200 --height 800 --glare 4 --seed 24", true},
        {"glare whose top a clipped field star's falloff takes", "glare22.tif",
         "--width 1200 --height 800 --glare 4 --stars 60 --seed 22", true},
    };
    for (const FieldCase &c : cases) Check(c);
}

// Glare and blooming stars in one frame rank by the same measure of their light: the two
// blooming stars (about 20 px across) keep their effects beside glare stars of 68 px, and so
// does the glare star whose core makes the frame's peak (440.96,404.22, 36.6 px across).
TEST_F(GeneratedFields, GlareAndBloomingStarsTogetherGetEffects) {
    const FieldCase glare{"glare and blooming, 16-bit RGB", "mixed.tif",
                          "--width 1600 --height 1200 --stars 400 --seed 3 --glare 4 --bloom 2", true};
    Check(glare);
}

// The truth above rests on the generator's promise that glare stars are the brightest of their
// frame by their total light (what each star adds, summed before clipping): each glare star
// outshines every field star, whatever its peak or size, in the frames of the tables above.
TEST_F(GeneratedFields, GlareStarsOutshineEveryFieldStarByTheirTotalLight) {
    const char *const frames[] = {"--width 1200 --height 800 --glare 4 --seed 8",
                                  "--width 1200 --height 800 --glare 4 --seed 23",
                                  "--width 900 --height 600 --stars 60 --glare 2 --seed 3"};
    for (const char *arguments : frames) {
        SCOPED_TRACE(arguments);
        const fs::path frame = folder_ / "light.tif";
        const CommandResult made = RunCommand(std::string(VEXOLITE_STARFIELD_PATH) + " " + frame.string() + " " +
                                              arguments + " --light-truth");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::ifstream file(fs::path(frame).replace_extension(".light.csv"));
        std::string line;
        std::getline(file, line);
        ASSERT_EQ(line, "x,y,light,linear,kind");
        double faintestGlare = INFINITY, brightestOther = 0.0;
        int glares = 0;
        while (std::getline(file, line)) {
            double x, y, light, linear;
            char kind[16] = {};
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%15s", &x, &y, &light, &linear, kind), 5) << line;
            EXPECT_GT(linear, 0.0) << line;
            if (std::string(kind) == "glare") {
                faintestGlare = std::min(faintestGlare, light);
                ++glares;
            } else {
                brightestOther = std::max(brightestOther, light);
            }
        }
        EXPECT_EQ(glares, std::string(arguments).find("--glare 2") != std::string::npos ? 2 : 4);
        EXPECT_GT(brightestOther, 0.0);
        EXPECT_GT(faintestGlare, brightestOther);
    }
}

}  // namespace

namespace {

// One line of the generator's truth: a position, a reach and a kind.
struct TruthLine {
    double x, y, size;
    std::string kind;
};

// Lines of "x,y,number,...,kind": the first three numbers and the last field.
std::vector<TruthLine> ReadTruthLines(const fs::path &path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);  // header
    std::vector<TruthLine> lines;
    while (std::getline(file, line)) {
        TruthLine t{};
        const size_t comma = line.find_last_of(',');
        if (comma == std::string::npos || std::sscanf(line.c_str(), "%lf,%lf,%lf", &t.x, &t.y, &t.size) != 3) continue;
        t.kind = line.substr(comma + 1);
        lines.push_back(t);
    }
    return lines;
}

struct ObjectCase {
    const char *name;
    const char *file;
    const char *arguments;  // for vexolite-starfield
    int fewestEffectsAtDefault;
};

class ObjectFields : public GeneratedFields {
protected:
    std::vector<Entry> EffectsAt(const fs::path &frame, int quantity) {
        const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " stars " + frame.string() +
                                             " --format csv --quantity " + std::to_string(quantity) + " 2>/dev/null");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return ParseStars(run.output);
    }
};

// Galaxies, globular clusters, nebula patches with knots, cosmic rays and hot pixels among the
// stars: at Quantity 50 and 100 none of them carries an effect (unless a true star sits right
// there), every true star among the five brightest carries one at Quantity 50, and a rich field
// gets a photographer's handful at Default Settings.
TEST_F(ObjectFields, OnlyStarsCarryEffects) {
    const ObjectCase cases[] = {
        {"galaxies", "galaxies.tif", "--width 1200 --height 800 --stars 300 --galaxies 12 --seed 31", 1},
        {"globular cluster", "cluster.tif", "--width 1200 --height 900 --stars 200 --clusters 1 --seed 32", 1},
        {"nebula patches and knots", "nebula.tif", "--width 1200 --height 800 --stars 300 --nebulae 3 --seed 33", 1},
        {"cosmic rays and hot pixels, mono float", "hits.fits",
         "--width 1000 --height 700 --stars 200 --cosmics 40 --hot-pixels 30 --gray --depth 32 --seed 34", 1},
        {"everything with glare and blooming", "all.tif",
         "--width 1600 --height 1200 --stars 600 --glare 2 --bloom 2 --galaxies 6 --clusters 1 --nebulae 2 "
         "--cosmics 20 --hot-pixels 20 --seed 35", 1},
        {"5000 stars", "rich.tif", "--width 3000 --height 2000 --stars 5000 --seed 36", 5},
        // A galaxy core that clips, nearly round (axis ratio 0.91), at 457,53: it took the largest
        // starburst of the frame as a glare disc.
        {"a bright galaxy core that clips", "core.tif",
         "--width 600 --height 400 --stars 150 --galaxies 4 --nebulae 1 --cosmics 6 --seed 41", 5},
    };
    for (const ObjectCase &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path frame = folder_ / c.file;
        const CommandResult made = RunCommand(std::string(VEXOLITE_STARFIELD_PATH) + " " + frame.string() + " " +
                                              c.arguments + " --light-truth");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::vector<TruthLine> stars = ReadTruthLines(fs::path(frame).replace_extension(".light.csv"));
        std::vector<TruthLine> objects = ReadTruthLines(fs::path(frame).replace_extension(".objects.csv"));
        // Bleed streaks beyond their star's core are no place for an effect either.
        const fs::path blooms = fs::path(frame).replace_extension(".csv");
        if (fs::exists(blooms))
            for (const auto &r : ReadRows(blooms.string(), 4)) {
                for (double dy = 16; dy <= r[2]; dy += 4) objects.push_back({r[0], r[1] - dy, 3, "bleed"});
                for (double dy = 16; dy <= r[3]; dy += 4) objects.push_back({r[0], r[1] + dy, 3, "bleed"});
            }
        ASSERT_GE(stars.size(), 5u);
        auto nearStar = [&](const Entry &e, double within) {
            for (const TruthLine &s : stars)
                if (std::hypot(e.x - s.x, e.y - s.y) <= within) return true;
            return false;
        };
        for (int quantity : {50, 100}) {
            SCOPED_TRACE(quantity);
            const std::vector<Entry> effects = EffectsAt(frame, quantity);
            for (const Entry &e : effects)
                for (const TruthLine &o : objects)
                    if (std::hypot(e.x - o.x, e.y - o.y) <= o.size && !nearStar(e, 1.5))
                        ADD_FAILURE() << "an effect at " << e.x << "," << e.y << " on the " << o.kind << " at " << o.x
                                      << "," << o.y;
            if (quantity != 50) continue;
            EXPECT_GE(int(effects.size()), c.fewestEffectsAtDefault);
            for (size_t i = 0; i < 5; ++i) {
                bool found = false;
                for (const Entry &e : effects) found |= std::hypot(e.x - stars[i].x, e.y - stars[i].y) <= 1.0;
                EXPECT_TRUE(found) << "no effect on the " << i + 1 << ". brightest star (" << stars[i].kind << ") at "
                                   << stars[i].x << "," << stars[i].y;
            }
        }
    }
}

}  // namespace
