// Photographs of galaxies and a nebula from the stellarium-data package (its deep-sky images,
// located through dpkg at run time; skipped with a message where the package is absent). Their
// bright cores were labelled by eye: the cores of the elliptical galaxy M 49, of the Sombrero
// galaxy M 104, of M 51 and its companion NGC 5195, of Centaurus A (NGC 5128) and the bright
// centre of the Orion nebula M 42. No effect may sit on them at Quantity 50 or 100, and the
// stars around them get the effects of Default Settings instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::CommandResult;
using testing_support::RunCommand;

struct Core {
    double x, y, reach;  // centre and the radius within which no effect may be
};

struct RealFrame {
    const char *file;  // in the package's deep-sky image folder
    std::vector<Core> cores;
    int fewestEffectsAtDefault;
};

// The installed path of a file of stellarium-data, or empty.
std::string PackageFile(const std::string &name) {
    const CommandResult listed =
        RunCommand("dpkg -L stellarium-data 2>/dev/null | grep '/nebulae/default/" + name + "$' | head -n 1");
    std::string path = listed.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
}

std::vector<std::pair<double, double>> EffectsAt(const std::string &frame, int quantity) {
    const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " stars '" + frame +
                                         "' --format csv --quantity " + std::to_string(quantity) + " 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::pair<double, double>> effects;
    size_t start = run.output.find('\n');
    while (start != std::string::npos && start + 1 < run.output.size()) {
        double x = 0, y = 0;
        if (std::sscanf(run.output.c_str() + start + 1, "%lf,%lf", &x, &y) == 2) effects.emplace_back(x, y);
        start = run.output.find('\n', start + 1);
    }
    return effects;
}

TEST(RealFrames, GalaxyAndNebulaCoresCarryNoEffect) {
    const RealFrame frames[] = {
        {"m49.png", {{117.0, 112.5, 16.0}}, 5},
        {"m104.png", {{125.75, 122.5, 10.0}}, 3},
        {"m51-vasey.png", {{508.5, 405.75, 10.0}, {518.0, 602.0, 8.0}}, 5},
        {"n5128.png", {{264.0, 256.5, 10.0}, {272.5, 285.25, 12.0}}, 5},
        {"m42.png", {{651.5, 382.25, 38.0}}, 1},
    };
    int found = 0;
    for (const RealFrame &f : frames) {
        SCOPED_TRACE(f.file);
        const std::string path = PackageFile(f.file);
        if (path.empty()) continue;
        ++found;
        for (int quantity : {50, 100}) {
            SCOPED_TRACE(quantity);
            const auto effects = EffectsAt(path, quantity);
            if (quantity == 50) {
                EXPECT_GE(int(effects.size()), f.fewestEffectsAtDefault);
            }
            for (const auto &[x, y] : effects)
                for (const Core &c : f.cores)
                    EXPECT_GT(std::hypot(x - c.x, y - c.y), c.reach) << "an effect at " << x << "," << y << " on the core";
        }
    }
    if (found == 0) GTEST_SKIP() << "stellarium-data is not installed: its deep-sky photographs are not available";
}

}  // namespace
