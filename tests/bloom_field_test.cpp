// Generated fields with blooming stars (saturated cores bleeding along their columns) through
// the real programs: `vexolite stars` finds each blooming star on its true centre and nothing
// along its streak, and `vexolite apply` at Default Settings draws spikes centred on it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/image_files.h"

namespace fs = std::filesystem;

namespace {

std::string RunCommand(const std::string &command, int *exitCode) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), int(buffer.size()), pipe)) output += buffer.data();
    const int status = pclose(pipe);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

struct Position {
    double x, y, up, down;
};

struct Entry {
    double x, y, radius;
    int kind;
};

std::vector<Position> ReadPositions(const std::string &path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "x,y,up,down");
    std::vector<Position> positions;
    while (std::getline(file, line)) {
        Position p{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &p.x, &p.y, &p.up, &p.down) == 4) positions.push_back(p);
    }
    return positions;
}

std::vector<Entry> ParseStars(const std::string &csv) {
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    std::vector<Entry> entries;
    while (std::getline(lines, line)) {
        Entry e{};
        double brightness, red, green, blue;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d", &e.x, &e.y, &e.radius, &brightness,
                        &red, &green, &blue, &e.kind) == 8)
            entries.push_back(e);
    }
    return entries;
}

// One sample of a document as a fraction of full scale, the colour planes summed.
double Level(const hostkit::Document &doc, int x, int y) {
    const size_t first = (size_t(y) * doc.width + x) * doc.planes();
    double sum = 0.0;
    for (int c = 0; c < doc.colorPlanes; ++c) {
        const uint8_t *p = doc.pixels.data() + (first + c) * doc.bytesPerSample;
        if (doc.bytesPerSample == 1) sum += p[0] / 255.0;
        if (doc.bytesPerSample == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            sum += v / 65535.0;
        }
        if (doc.bytesPerSample == 4) {
            float v;
            std::memcpy(&v, p, 4);
            sum += v;
        }
    }
    return sum;
}

// Where a spike crosses a line across it: the centroid of what the filter added along the
// samples (x0 + t*ax, y0 + t*ay) for t in [-8, 8]; NAN when nothing was added there.
double SpikeCrossing(const hostkit::Document &in, const hostkit::Document &out, int x0, int y0, int ax, int ay) {
    double sum = 0.0, weighted = 0.0;
    for (int t = -8; t <= 8; ++t) {
        const int x = x0 + t * ax, y = y0 + t * ay;
        if (x < 0 || y < 0 || x >= in.width || y >= in.height) return NAN;
        const double added = std::max(Level(out, x, y) - Level(in, x, y), 0.0);
        sum += added;
        weighted += added * t;
    }
    return sum > 0.02 ? weighted / sum : NAN;
}

// The mean of the crossings found, NAN when none.
double MeanOf(const std::vector<double> &values) {
    double sum = 0.0;
    int n = 0;
    for (double v : values)
        if (!std::isnan(v)) sum += v, ++n;
    return n ? sum / n : NAN;
}

class BloomField : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vexolite-bloom-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }
    fs::path folder_;
};

TEST_P(BloomField, BloomingStarsFoundOnTheirCentresWithCentredSpikes) {
    const int depth = GetParam();
    int exitCode = -1;
    RunCommand(std::string(VEXOLITE_STARFIELD_PATH) + " " + PathOf("field.tif") +
            " --width 1024 --height 768 --stars 250 --seed 7 --bloom 4 --depth " + std::to_string(depth),
        &exitCode);
    ASSERT_EQ(exitCode, 0);
    const std::vector<Position> blooms = ReadPositions(PathOf("field.csv"));
    ASSERT_EQ(blooms.size(), 4u);

    const std::vector<Entry> entries =
        ParseStars(RunCommand(std::string(VEXOLITE_CLI_PATH) + " stars " + PathOf("field.tif") + " --format csv", &exitCode));
    ASSERT_EQ(exitCode, 0);
    for (const Position &b : blooms) {
        SCOPED_TRACE(std::to_string(b.x) + "," + std::to_string(b.y));
        // Everything on the streak, its ends and a few pixels beyond them: the star alone.
        std::vector<Entry> onStreak;
        for (const Entry &e : entries)
            if (std::fabs(e.x - b.x) <= 6.0 && e.y >= b.y - b.up - 20.0 && e.y <= b.y + b.down + 20.0)
                onStreak.push_back(e);
        ASSERT_EQ(onStreak.size(), 1u);
        EXPECT_LT(std::hypot(onStreak[0].x - b.x, onStreak[0].y - b.y), 1.0)
            << onStreak[0].x << "," << onStreak[0].y;
        EXPECT_EQ(onStreak[0].kind, 1);
    }

    // Its own settings folder: the last-used settings of other tests in this process must not
    // decide which effects are painted.
    RunCommand("XDG_CONFIG_HOME='" + PathOf("config") + "' XDG_DATA_HOME='" + PathOf("data") + "' " +
                   VEXOLITE_CLI_PATH + " apply " + PathOf("field.tif") + " -o " + PathOf("out.tif") + " 2>/dev/null",
               &exitCode);
    ASSERT_EQ(exitCode, 0);
    hostkit::Document in, out;
    std::string error;
    ASSERT_TRUE(ReadImageFile(PathOf("field.tif"), in, error)) << error;
    ASSERT_TRUE(ReadImageFile(PathOf("out.tif"), out, error)) << error;
    for (const Position &b : blooms) {
        SCOPED_TRACE(std::to_string(b.x) + "," + std::to_string(b.y));
        const int cx = int(std::lround(b.x)), cy = int(std::lround(b.y));
        // The horizontal spike, left and right of the star: its row is the star's.
        std::vector<double> rows, columns;
        for (int d = 24; d <= 60; d += 4)
            for (int side : {-1, 1}) rows.push_back(SpikeCrossing(in, out, cx + side * d, cy, 0, 1));
        // The vertical spike beyond the streak's ends: its column is the star's.
        for (int d = 0; d <= 40; d += 4) {
            columns.push_back(SpikeCrossing(in, out, cx, int(b.y - b.up) - 30 - d, 1, 0));
            columns.push_back(SpikeCrossing(in, out, cx, int(b.y + b.down) + 30 + d, 1, 0));
        }
        const double row = MeanOf(rows), column = MeanOf(columns);
        ASSERT_FALSE(std::isnan(row)) << "no horizontal spike";
        ASSERT_FALSE(std::isnan(column)) << "no vertical spike";
        EXPECT_LT(std::fabs(cy + row - b.y), 1.0) << "spike row " << cy + row;
        EXPECT_LT(std::fabs(cx + column - b.x), 1.0) << "spike column " << cx + column;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, BloomField, ::testing::Values(8, 16, 32),
                         [](const ::testing::TestParamInfo<int> &param) { return std::to_string(param.param) + "Bit"; });

}  // namespace
