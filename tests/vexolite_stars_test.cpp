// vexolite stars end to end: a generated star field through the real program and module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::CommandResult;
using testing_support::RunCommand;

// One parsed CSV line of the stars output, with fields in the same order as the header the first
// test checks: x,y,radius,brightness,red,green,blue,kind.
struct Row {
    double x, y, radius, brightness, red, green, blue;
    int kind;
};

// The first line is skipped as the header. Only lines where sscanf filled all eight fields are
// kept, so blank or malformed lines are dropped silently, and a header-only or empty output yields
// an empty vector rather than a failure.
std::vector<Row> ParseCsv(const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // header
    std::vector<Row> rows;
    while (std::getline(lines, line)) {
        Row r{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d", &r.x, &r.y, &r.radius,
                        &r.brightness, &r.red, &r.green, &r.blue, &r.kind) == 8)
            rows.push_back(r);
    }
    return rows;
}

// The six bright stars of `vexolite-starfield --width 800 --height 500 --stars 150 --seed 3`,
// from the generator's random sequence, in pixel-centre coordinates (its centre minus 0.5).
constexpr double kBrightStars[6][2] = {{416.405, 483.314}, {211.656, 482.186}, {405.177, 375.554},
                                       {706.907, 170.034}, {563.314, 420.944}, {648.305, 230.550}};

// Suite-wide state: one star field is generated once in a fresh temporary folder and shared by
// every test, which only read it.
class VexoliteStars : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern's own buffer is passed and
        // then read back as the folder path.
        std::string pattern = (fs::temp_directory_path() / "vexolite-stars-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        field_ = (folder_ / "field.tif").string();
        // These generator arguments must stay in step with kBrightStars: changing the width,
        // height, star count or seed moves the expected centres.
        ASSERT_EQ(RunCommand(std::string(VEXOLITE_STARFIELD_PATH) + " " + field_ +
                             " --width 800 --height 500 --stars 150 --seed 3")
                      .exitCode,
                  0);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    // Arguments go after the field path on one command line, so a shell redirection such as
    // 2>/dev/null can ride along in them.
    static CommandResult Stars(const std::string &arguments) {
        return RunCommand(std::string(VEXOLITE_CLI_PATH) + " stars " + field_ + " " + arguments);
    }
    // Linear scan for the row with the smallest Euclidean distance to (x, y). The strict
    // comparison keeps the earlier row on ties, and the result is null only for an empty vector.
    static const Row *Nearest(const std::vector<Row> &rows, double x, double y) {
        const Row *best = nullptr;
        for (const Row &r : rows)
            if (!best || std::hypot(r.x - x, r.y - y) < std::hypot(best->x - x, best->y - y)) best = &r;
        return best;
    }

    static inline fs::path folder_;
    static inline std::string field_;
};

TEST_F(VexoliteStars, FindsTheBrightStarsAtTheirCentres) {
    const CommandResult run = Stars("--format csv");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // rfind at position 0 can only match at the very start, so this checks that the output begins
    // with the header.
    EXPECT_EQ(run.output.rfind("x,y,radius,brightness,red,green,blue,kind\n", 0), 0u);
    const std::vector<Row> rows = ParseCsv(run.output);
    for (const auto &star : kBrightStars) {
        const Row *found = Nearest(rows, star[0], star[1]);
        ASSERT_NE(found, nullptr);
        // Half a pixel is the tolerance: for example, a row at (416.6, 483.5) is about 0.27 from
        // (416.405, 483.314) and passes.
        EXPECT_LT(std::hypot(found->x - star[0], found->y - star[1]), 0.5) << star[0] << "," << star[1];
        EXPECT_EQ(found->kind, 1);
        EXPECT_GT(found->radius, 2.0);
    }
}

TEST_F(VexoliteStars, QuantityAndBrightnessListOnlyTheStarsWithEffects) {
    const std::vector<Row> all = ParseCsv(Stars("--format csv").output);
    const std::vector<Row> none = ParseCsv(Stars("--format csv --quantity 0").output);
    const std::vector<Row> some = ParseCsv(Stars("--format csv --quantity 50").output);
    const std::vector<Row> bright = ParseCsv(Stars("--format csv --min-brightness 0.3").output);
    // A quantity of 0 must list nothing, while 50 must list a non-empty, strictly smaller set
    // whose rows are all kind 1 and ordered by non-decreasing y.
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(some.empty());
    EXPECT_LT(some.size(), all.size());
    for (const Row &r : some) EXPECT_EQ(r.kind, 1);
    for (size_t i = 1; i < some.size(); ++i) EXPECT_GE(some[i].y, some[i - 1].y) << "row order";
    EXPECT_FALSE(bright.empty());
    EXPECT_LT(bright.size(), all.size());
    // The brightness option must filter by value, not merely shorten the list: every listed row
    // reaches the 0.3 threshold.
    for (const Row &r : bright) EXPECT_GE(r.brightness, 0.3);
}

TEST_F(VexoliteStars, TextAndJsonListTheSameEntries) {
    const size_t count = ParseCsv(Stars("--format csv").output).size();
    const CommandResult text = Stars("");
    ASSERT_EQ(text.exitCode, 0);
    // The text format starts with the count line, whose number matches the CSV row count, followed
    // by a blank line.
    EXPECT_EQ(text.output.rfind("NumberOfLightSources = " + std::to_string(count) + "\n\n", 0), 0u)
        << text.output;
    EXPECT_NE(text.output.find("LightSourceTable[0000] x = "), std::string::npos);
    const CommandResult json = Stars("--format json");
    ASSERT_EQ(json.exitCode, 0);
    size_t objects = 0;
    // Each occurrence of the "kind" key counts one JSON object, which assumes every object carries
    // that key exactly once.
    for (size_t at = json.output.find("\"kind\""); at != std::string::npos; at = json.output.find("\"kind\"", at + 1))
        ++objects;
    EXPECT_EQ(objects, count);
    EXPECT_EQ(json.output.front(), '[');
}

TEST_F(VexoliteStars, BadArgumentsAreUsageErrors) {
    // Each invalid argument must end with exit code 2; stderr is discarded to keep the test log
    // quiet.
    for (const char *arguments : {"--format xml", "--quantity 101", "--min-brightness 2", "--bogus"})
        EXPECT_EQ(Stars(std::string(arguments) + " 2>/dev/null").exitCode, 2) << arguments;
}

}  // namespace
