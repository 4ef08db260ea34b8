// vexolite's promises across every command: no command writes over a file it reads or another
// result, a profile that would turn the image into one value is set aside, every command reads
// within one memory budget, every option value is checked with its range in the message, and the
// command line takes the GNU forms. The real program and module on real files.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_arguments.h"
#include "files/image_files.h"
#include "hostkit/filter_abi.h"
#include "temp_environment.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quoted(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class CliReliability : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        for (auto [name, seed] : {std::pair{"in.tif", 1u}, std::pair{"in2.tif", 2u}}) {
            const hostkit::Document frame = testing_support::PatternDocument(plugInModeRGB48, 48, 32, false, false, seed);
            std::string error;
            ASSERT_TRUE(WriteImageFile(PathOf(name), frame, error)) << error;
        }
    }
    std::string PathOf(const std::string &name) const { return folder_.path() + "/" + name; }
    // vexolite run in the test folder with its own settings folder; stdout and stderr together.
    testing_support::CommandResult Vexolite(const std::string &arguments, const std::string &environment = {}) const {
        return testing_support::RunCommand("cd " + Quoted(folder_.path()) + " && " + environment + " XDG_CONFIG_HOME=" +
                                           Quoted(PathOf("config")) + " " + VEXOLITE_CLI_PATH + " " + arguments +
                                           " 2>&1");
    }
    std::string StatePath() const { return PathOf("config/Norvane/VexolitePro3/vexolite-host-state"); }

    testing_support::TemporaryFolder folder_;
};

struct RefusalCase {
    std::string arguments;
    int exitCode;
    std::string says;
};

// Whatever name reaches it (the same name, a symbolic link, a hard link, a link in the results
// folder), no command writes over an input, the mask or another result; every file keeps its bytes.
TEST_F(CliReliability, NoCommandReplacesAFileItReadsOrAnotherResult) {
    fs::create_symlink("in.tif", PathOf("link.tif"));
    fs::create_hard_link(PathOf("in.tif"), PathOf("hard.tif"));
    fs::create_hard_link(PathOf("in.tif"), PathOf("hard.png"));
    fs::create_directory(PathOf("results"));
    fs::create_symlink("../in2.tif", PathOf("results/in.tif"));
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("mask.tif"),
                               testing_support::PatternDocument(plugInModeGrayScale, 48, 32, false, false, 3), error));
    const RefusalCase cases[] = {
        {"preview in.tif -o in.tif", 2, "the preview would replace the input"},
        {"preview in.tif -o link.tif", 2, "the preview would replace the input"},
        {"preview in.tif -o hard.png", 2, "the preview would replace the input"},
        {"preview ./in.tif --output=../" + fs::path(folder_.path()).filename().string() + "/in.tif", 2,
         "would replace the input"},
        {"apply in.tif -o hard.tif", 2, "the result would replace the input"},
        {"apply in.tif in2.tif -o results/", 2, "the result would replace the input"},
        {"apply in.tif -o out.tif --mask mask.tif --record hard.tif", 2, "--record would replace an input"},
        {"edit in.tif -o link.tif", 2, "the result would replace the input"},
    };
    const std::vector<std::string> kept = {"in.tif", "in2.tif", "mask.tif"};
    std::vector<std::string> before;
    for (const std::string &name : kept) before.push_back(Bytes(PathOf(name)));
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        const testing_support::CommandResult run = Vexolite(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(Bytes(PathOf(kept[i])), before[i]) << kept[i];
    }
    EXPECT_TRUE(fs::is_symlink(PathOf("results/in.tif")));
    EXPECT_FALSE(fs::exists(PathOf("out.tif")));
}

// An RGB profile with sRGB's primaries whose three curves are `curve`.
std::vector<uint8_t> RgbProfileWithCurve(cmsToneCurve *curve) {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *curves[3] = {curve, curve, curve};
    std::vector<uint8_t> bytes = testing_support::ProfileBytes(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

// A curve of 256 entries following x^gamma: a gamma of 0 is constant white, 1e6 black but for
// its last entry, 1e-6 white but for its first.
cmsToneCurve *TabulatedPowerCurve(double gamma) {
    std::vector<cmsUInt16Number> table(256);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = cmsUInt16Number(std::lround(std::pow(double(i) / 255.0, gamma) * 65535.0));
    return cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
}

bool IsConstant(const hostkit::Document &doc) {
    const size_t pixelBytes = size_t(doc.planes()) * size_t(doc.bytesPerSample);
    for (size_t at = pixelBytes; at < doc.pixels.size(); at += pixelBytes)
        if (!std::equal(doc.pixels.begin(), doc.pixels.begin() + long(pixelBytes), doc.pixels.begin() + long(at)))
            return false;
    return true;
}

// A profile whose curves are constant or have no usable gamma (0, 1e6, 1e-6, stored as a
// parametric gamma or as a table) is set aside in every format with the warning the manual page
// promises: the image is taken as sRGB, never turned into one colour.
TEST_F(CliReliability, DegenerateProfilesAreSetAsideInEveryFormat) {
    hostkit::Document field;
    std::string error;
    ASSERT_TRUE(ReadImageFile(std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif", field, error)) << error;
    // 8-bit RGB, which every format holds.
    hostkit::Document image = hostkit::MakeDocument(plugInModeRGBColor, field.width, field.height, false);
    for (size_t pixel = 0; pixel < size_t(field.width) * size_t(field.height); ++pixel)
        for (int c = 0; c < 3; ++c) {
            const int plane = field.colorPlanes == 1 ? 0 : c;
            const uint8_t *at = field.pixels.data() +
                                (pixel * size_t(field.planes()) + size_t(plane)) * size_t(field.bytesPerSample);
            image.pixels[pixel * 3 + size_t(c)] = field.bytesPerSample == 1 ? at[0] : at[1];
        }
    ASSERT_FALSE(IsConstant(image));
    struct Profile {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    const Profile profiles[] = {
        {"parametric gamma 0", RgbProfileWithCurve(cmsBuildGamma(nullptr, 0.0))},
        {"parametric gamma 1e-6", RgbProfileWithCurve(cmsBuildGamma(nullptr, 1e-6))},
        {"table gamma 0", RgbProfileWithCurve(TabulatedPowerCurve(0.0))},
        {"table gamma 1e6", RgbProfileWithCurve(TabulatedPowerCurve(1e6))},
        {"table gamma 1e-6", RgbProfileWithCurve(TabulatedPowerCurve(1e-6))},
    };
    for (const char *extension : {".tif", ".png", ".jpg"}) {
        image.iccProfile.clear();
        ASSERT_TRUE(WriteImageFile(PathOf(std::string("plain") + extension), image, error)) << error;
        ASSERT_EQ(Vexolite(std::string("apply plain") + extension + " -o plain-out" + extension + " -q").exitCode, 0);
        hostkit::Document plain;
        ASSERT_TRUE(ReadImageFile(PathOf(std::string("plain-out") + extension), plain, error)) << error;
        for (const Profile &profile : profiles) {
            SCOPED_TRACE(std::string(profile.name) + " in " + extension);
            image.iccProfile = profile.bytes;
            const std::string in = std::string("in") + extension, out = std::string("out") + extension;
            ASSERT_TRUE(WriteImageFile(PathOf(in), image, error)) << error;
            const testing_support::CommandResult run = Vexolite("apply " + in + " -o " + out + " -q");
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_NE(run.output.find("color profile cannot be used"), std::string::npos) << run.output;
            hostkit::Document result;
            ASSERT_TRUE(ReadImageFile(PathOf(out), result, error)) << error;
            EXPECT_FALSE(IsConstant(result));
            EXPECT_EQ(result.iccProfile, profile.bytes);
            // Lossless formats: exactly the result of the same pixels without a profile.
            if (std::string(extension) != ".jpg") {
                EXPECT_TRUE(result.pixels == plain.pixels);
            }
        }
    }
}

// Every command that reads an image refuses one whose header declares more than the budget
// (--memory-limit, VEXOLITE_MEMORY_LIMIT or the machine) before reading its pixels, naming the
// need and the budget; a preview frame counts too.
TEST_F(CliReliability, EveryCommandReadsWithinOneMemoryBudget) {
    // A PNG of 64 x 64 gray pixels whose header says 32767 x 32767.
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("tiny.png"),
                               testing_support::PatternDocument(plugInModeGrayScale, 64, 64, false, false, 4), error));
    std::string png = Bytes(PathOf("tiny.png"));
    for (size_t at : {16u, 20u})
        for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char(uint8_t(32767u >> (24 - 8 * i)));
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(png.data()) + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = char(uint8_t(crc >> (24 - 8 * i)));
    std::ofstream(PathOf("huge.png"), std::ios::binary) << png;
    ASSERT_TRUE(WriteImageFile(PathOf("mask.png"),
                               testing_support::PatternDocument(plugInModeGrayScale, 48, 32, false, false, 3), error));

    const RefusalCase cases[] = {
        {"apply huge.png -o out.png --memory-limit 2G", 1, "the memory limit is 2.0 GB"},
        {"stars huge.png --memory-limit=2G", 1, "32767 x 32767 pixels need about"},
        {"preview huge.png -o frame.png --memory-limit 2G", 1, "the memory limit is 2.0 GB"},
        {"preview in.tif -o frame.png --size 16384x16384 --memory-limit 4G", 1,
         "not enough memory for the preview: a 16384 x 16384 frame needs about 8.0 GB, and the memory limit is 4.0 GB"},
        {"apply in.tif -o out.tif --mask mask.png --memory-limit 1M", 1, "the memory limit is 0.0 GB"},
        {"edit huge.png -o out.png --memory-limit 2G", 1, "the memory limit is 2.0 GB"},
        {"apply in.tif -o out.tif --memory-limit 0", 2, "--memory-limit needs a size such as 512M or 4G"},
        {"stars in.tif --memory-limit 12X", 2, "not '12X'"},
        {"preview in.tif -o frame.png --memory-limit", 2, "--memory-limit needs a size"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        const testing_support::CommandResult run = Vexolite(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    // The variable sets the limit when the option is not given, and the option wins over it.
    testing_support::CommandResult run = Vexolite("stars huge.png", "VEXOLITE_MEMORY_LIMIT=3G");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("the memory limit is 3.0 GB"), std::string::npos) << run.output;
    run = Vexolite("stars in.tif --memory-limit 4G", "VEXOLITE_MEMORY_LIMIT=nonsense");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    run = Vexolite("stars in.tif", "VEXOLITE_MEMORY_LIMIT=nonsense");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("VEXOLITE_MEMORY_LIMIT needs a size"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(PathOf("out.png")));
    EXPECT_FALSE(fs::exists(PathOf("frame.png")));
}

// Every option value is checked before anything runs, and the message gives the range.
TEST_F(CliReliability, OptionValuesOutsideTheirRangesAreRefusedWithTheRange) {
    const RefusalCase cases[] = {
        {"preview in.tif -o frame.png --zoom 1e-300", 2, "--zoom needs a percentage from 0.3 to 3200 (got '1e-300')"},
        {"preview in.tif -o frame.png --zoom nan", 2, "from 0.3 to 3200"},
        {"preview in.tif -o frame.png --zoom=1e400", 2, "from 0.3 to 3200"},
        {"preview in.tif -o frame.png --size 2x100000", 2, "--size needs WxH (3 to 16384 each; got '2x100000')"},
        {"preview in.tif -o frame.png --drawing-setting 9", 2, "1, 2, 3 or 4 (got '9')"},
        {"preview in.tif -o frame.bmp", 2, "unknown image file extension"},
        {"stars in.tif --min-brightness 2", 2, "--min-brightness needs a number from 0 to 1 (got '2')"},
        {"stars in.tif --quantity -1", 2, "--quantity needs a number from 0 to 100 (got '-1')"},
        {"stars in.tif --format xml", 2, "--format needs text, csv or json (got 'xml')"},
        {"params --format yaml", 2, "--format needs text, csv or json (got 'yaml')"},
        {"apply in.tif -o out.tif --set intensity=1e400", 5, "between 0 and 100"},
        {"apply in.tif -o out.tif --rect 0,0,0,5", 2, "W and H at least 1"},
        {"apply in.tif -o out.xyz", 2, "unknown image file extension"},
        {"apply in.tif -o out.tif --play a.json --defaults", 2, "--play and --defaults cannot be combined"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        const testing_support::CommandResult run = Vexolite(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

// Words that form no command line: one line naming the word or the option, exit 2, for every
// command alike; the value after an option is its value even when it begins with '-'.
TEST_F(CliReliability, WordsThatFormNoCommandLineNameTheWord) {
    const RefusalCase cases[] = {
        {"frobnicate in.tif", 2, "unknown command 'frobnicate' (see vexolite --help)"},
        {"--frobnicate", 2, "unknown option --frobnicate (see vexolite --help)"},
        {"apply in.tif -o out.tif --intensity=5", 2, "unknown option --intensity=5 (see vexolite apply --help)"},
        {"params --module a.so extra", 2, "unknown argument extra (see vexolite params --help)"},
        {"options -- extra", 2, "unknown argument extra (see vexolite options --help)"},
        {"apply in.tif -o out.tif --play a.json --play=b.json", 2, "--play is given more than once"},
        {"preview in.tif -o frame.png --module a.so --module b.so", 2, "--module is given more than once"},
        {"stars in.tif --format", 2, "--format needs text, csv or json"},
        {"apply in.tif -o out.tif --format", 2, "--format needs tif, png, fits or jpg"},
        {"apply in.tif --output=", 2, "-o needs a file name"},
        {"preview in.tif -o frame.png --center -5,3", 2, "--center needs X,Y (pixels inside the image, not negative; got '-5,3')"},
        {"stars in.tif in2.tif", 2, "only one input file is accepted"},
        {"install-config 3.0 3.1", 2, "only one version is accepted"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        const testing_support::CommandResult run = Vexolite(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_FALSE(fs::exists(PathOf("frame.png")));
    EXPECT_FALSE(fs::exists(PathOf("out.tif")));
}

// A damaged settings file is repaired the same way by every command: a warning, the defaults,
// and the command runs (the preview stopped with exit 1).
TEST_F(CliReliability, DamagedSettingsFileIsRepairedByEveryCommand) {
    fs::create_directories(fs::path(StatePath()).parent_path());
    std::ofstream(StatePath()) << "not a settings file\n\x01\x02";
    for (const std::string arguments : {"preview in.tif -o frame.png --size 64x48", "apply in.tif -o out.tif -q"}) {
        SCOPED_TRACE(arguments);
        const testing_support::CommandResult run = Vexolite(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("starting from the default settings"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("--set"), std::string::npos) << run.output;
    }
    EXPECT_TRUE(fs::exists(PathOf("frame.png")));
}

// "--name=value" and "--" as GNU programs take them; "edit IN --set ..." without -o is read as
// "edit IN" is (the result beside IN), not refused.
TEST_F(CliReliability, GnuFormsAndEditWithoutOutput) {
    fs::copy_file(PathOf("in.tif"), PathOf("-dash.tif"));
    testing_support::CommandResult run = Vexolite("apply --output=out.tif --set=intensity=50 -q -- -dash.tif");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::exists(PathOf("out.tif")));
    // "-" reads standard input (its format from its first bytes) and writes standard output in
    // the format --format names, with nothing else on standard output.
    ASSERT_EQ(Vexolite("apply in.tif -o piped-reference.png -q --defaults").exitCode, 0);
    run = testing_support::RunCommand("cd " + Quoted(folder_.path()) + " && XDG_CONFIG_HOME=config " +
                                      VEXOLITE_CLI_PATH + " apply - -o - --format png --defaults < in.tif > piped.png");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Bytes(PathOf("piped.png")), Bytes(PathOf("piped-reference.png")));
    run = testing_support::RunCommand("cd " + Quoted(folder_.path()) + " && " + VEXOLITE_CLI_PATH +
                                      " stars - --format csv < in.tif");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, Vexolite("stars in.tif --format csv").output);
    run = Vexolite("apply in.tif -o - -q");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("--format names its format"), std::string::npos) << run.output;
    // Parsed and accepted: the command gets as far as loading the module.
    run = Vexolite("edit in.tif --set intensity=50 --module " + PathOf("no-module.so"));
    EXPECT_EQ(run.exitCode, 3) << run.output;
}

// A script's plain "apply --defaults" gives the same result whatever ran before it; the
// last-used settings reach only runs without --defaults.
TEST_F(CliReliability, DefaultsMakeAScriptReproducible) {
    fs::copy_file(std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif", PathOf("field.tif"));
    ASSERT_EQ(Vexolite("apply field.tif -o fresh.tif -q --defaults").exitCode, 0);
    ASSERT_EQ(Vexolite("apply field.tif -o first.tif -q --set intensity=90 --set angle=33").exitCode, 0);
    ASSERT_EQ(Vexolite("apply field.tif -o again.tif -q --defaults").exitCode, 0);
    ASSERT_EQ(Vexolite("apply field.tif -o changed.tif -q --defaults --set angle=33").exitCode, 0);
    ASSERT_EQ(Vexolite("apply field.tif -o last.tif -q").exitCode, 0);
    EXPECT_TRUE(Bytes(PathOf("again.tif")) == Bytes(PathOf("fresh.tif")));
    EXPECT_TRUE(Bytes(PathOf("changed.tif")) != Bytes(PathOf("fresh.tif")));
    // Without --defaults the last run's settings apply, as every run remembers what it used.
    EXPECT_TRUE(Bytes(PathOf("last.tif")) == Bytes(PathOf("changed.tif")));
}

// params in the formats a script reads: every setting with its default and range.
TEST_F(CliReliability, ParamsAsCsvAndJson) {
    const testing_support::CommandResult text = Vexolite("params");
    const testing_support::CommandResult csv = Vexolite("params --format csv");
    const testing_support::CommandResult json = Vexolite("params --format=json");
    ASSERT_EQ(csv.exitCode, 0) << csv.output;
    ASSERT_EQ(json.exitCode, 0) << json.output;
    const auto lines = [](const std::string &s) { return std::count(s.begin(), s.end(), '\n'); };
    EXPECT_EQ(lines(csv.output), lines(text.output));
    EXPECT_EQ(csv.output.substr(0, csv.output.find('\n')), "name,key,type,unit,default,minimum,maximum,decimals");
    const nlohmann::json list = nlohmann::json::parse(json.output);
    ASSERT_EQ(long(list.size()), lines(text.output) - 1);
    bool intensity = false;
    for (const nlohmann::json &entry : list) {
        if (entry["name"] != "intensity") continue;
        intensity = true;
        EXPECT_EQ(entry["minimum"], 0);
        EXPECT_EQ(entry["maximum"], 100);
    }
    EXPECT_TRUE(intensity) << json.output;
}

// Hostile images, generated: for every kind of hazard (degenerate profiles in every format,
// float data at the edges of the float range with non-finite samples among them, declared sizes
// far beyond the data) the run either refuses the file with one clear line and writes nothing, or
// writes a result that keeps the data: never a constant image where the input was not, never a
// non-finite sample where the input's was finite.
TEST_F(CliReliability, HostileImagesGiveAMessageOrAResultThatKeepsTheData) {
    struct Hazard {
        std::string name;
        hostkit::Document image;
    };
    std::vector<Hazard> hazards;
    const hostkit::Document base = testing_support::PatternDocument(plugInModeRGBColor, 96, 64, false, false, 5);
    for (double gamma : {0.0, 1e-6, 1e6})
        for (const char *extension : {".tif", ".png", ".jpg"}) {
            hostkit::Document image = base;
            image.iccProfile = RgbProfileWithCurve(TabulatedPowerCurve(gamma));
            hazards.push_back({"gamma-" + std::to_string(int(std::log10(gamma + 1e-300))) + extension, image});
        }
    // Float frames whose scale reaches the ends of the float range, with an infinite and a NaN
    // sample in a corner.
    for (float top : {1e-30f, 1e30f, 3e38f, std::numeric_limits<float>::max()}) {
        hostkit::Document image = testing_support::PatternDocument(plugInModeRGB96, 96, 64, false, false, 6);
        float *samples = reinterpret_cast<float *>(image.pixels.data());
        const size_t count = image.pixels.size() / sizeof(float);
        for (size_t i = 0; i < count; ++i) samples[i] *= top;
        samples[0] = std::numeric_limits<float>::infinity();
        samples[1] = std::numeric_limits<float>::quiet_NaN();
        for (const char *extension : {".tif", ".fits"})
            hazards.push_back({"float-" + std::to_string(int(std::log10(top))) + extension, image});
    }
    for (const Hazard &hazard : hazards) {
        SCOPED_TRACE(hazard.name);
        std::string error;
        const std::string in = "hazard-" + hazard.name, out = "result-" + hazard.name;
        ASSERT_TRUE(WriteImageFile(PathOf(in), hazard.image, error)) << error;
        hostkit::Document input;
        ASSERT_TRUE(ReadImageFile(PathOf(in), input, error)) << error;
        const testing_support::CommandResult run = Vexolite("apply " + in + " -o " + out + " -q");
        if (run.exitCode != 0) {
            EXPECT_EQ(run.output.rfind("vexolite: ", 0), 0u) << run.output;
            EXPECT_FALSE(fs::exists(PathOf(out)));
            continue;
        }
        hostkit::Document result;
        ASSERT_TRUE(ReadImageFile(PathOf(out), result, error)) << error;
        ASSERT_EQ(result.pixels.size(), input.pixels.size());
        if (!IsConstant(input)) {
            EXPECT_FALSE(IsConstant(result));
        }
        if (result.bytesPerSample == 4) {
            const float *before = reinterpret_cast<const float *>(input.pixels.data());
            const float *after = reinterpret_cast<const float *>(result.pixels.data());
            size_t madeNonFinite = 0;
            for (size_t i = 0; i < input.pixels.size() / sizeof(float); ++i)
                madeNonFinite += std::isfinite(before[i]) && !std::isfinite(after[i]);
            EXPECT_EQ(madeNonFinite, 0u) << run.output;
        }
    }
    // Declared sizes far beyond the data, in each reader: refused with a message or read as far
    // as the data goes, never a crash or a silent success with nothing read.
    const hostkit::Document small = testing_support::PatternDocument(plugInModeGrayScale, 16, 16, false, false, 7);
    for (const char *extension : {".png", ".tif", ".jpg", ".fits"}) {
        std::string error;
        const std::string name = std::string("small") + extension;
        ASSERT_TRUE(WriteImageFile(PathOf(name), small, error)) << error;
        std::string bytes = Bytes(PathOf(name));
        bytes.resize(bytes.size() / 2);
        std::ofstream(PathOf("cut-" + name), std::ios::binary) << bytes;
        const testing_support::CommandResult run = Vexolite("apply cut-" + name + " -o cut-result" + extension + " -q");
        SCOPED_TRACE(name);
        EXPECT_LT(run.exitCode, 128) << run.output;
        if (run.exitCode != 0) {
            EXPECT_EQ(run.output.rfind("vexolite: ", 0), 0u) << run.output;
        }
    }
}

// A TIFF cut short in its strips is one message naming what is wrong, not the library's error
// repeated for every strip it could not read.
TEST_F(CliReliability, TruncatedTiffIsOneShortMessage) {
    hostkit::Document frame = testing_support::PatternDocument(plugInModeRGB48, 1200, 800, false, false, 8);
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("whole.tif"), frame, error)) << error;
    std::string cut = Bytes(PathOf("whole.tif"));
    // The second half of the strips points past the file's end, as in a file cut short after
    // its directory was written.
    const auto u16 = [&](size_t at) { return uint32_t(uint8_t(cut[at])) | uint32_t(uint8_t(cut[at + 1])) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_EQ(cut.substr(0, 2), "II");
    const size_t directory = u32(4);
    bool patched = false;
    for (size_t i = 0, count = u16(directory); i < count; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (u16(entry) != 273 || u16(entry + 2) != 4 || u32(entry + 4) < 4) continue;
        const size_t strips = u32(entry + 4), table = u32(entry + 8);
        for (size_t s = strips / 2; s < strips; ++s)
            for (int b = 0; b < 4; ++b) cut[table + 4 * s + size_t(b)] = char(uint8_t(0xFFFFFF00u >> (8 * b)));
        patched = true;
    }
    ASSERT_TRUE(patched) << "no strip offsets table of at least 4 strips";
    std::ofstream(PathOf("cut.tif"), std::ios::binary) << cut;
    const testing_support::CommandResult run = Vexolite("apply cut.tif -o out.tif");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_LT(run.output.size(), 400u) << run.output;
    EXPECT_FALSE(fs::exists(PathOf("out.tif")));
}

}  // namespace

// The completion scripts stay in step with the parser: bash offers each command exactly the
// options it takes, and zsh names every one of them.
TEST(CliCompletion, ScriptsOfferEveryOptionTheParserTakes) {
    const auto text = [](const std::string &path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string bash = text(VEXOLITE_SOURCE_DIR "/packaging/completion/vexolite.bash");
    const std::string zsh = text(VEXOLITE_SOURCE_DIR "/packaging/completion/_vexolite");
    ASSERT_FALSE(bash.empty());
    ASSERT_FALSE(zsh.empty());
    for (const CommandOptionNames &command : ListCommandOptions()) {
        SCOPED_TRACE(command.command);
        // bash: the words offered for the command ("apply|edit) options=\"...\"", or the first word's list).
        const std::regex offered(command.command == "vexolite"
                                     ? std::string(R"re(compgen -W "\$commands ([^"]*)")re")
                                     : R"re((^|\s|\|))re" + command.command + R"re((\|[a-z-]+)*\) options="([^"]*)")re");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(bash, match, offered));
        std::istringstream words(match[match.size() - 1].str());
        std::vector<std::string> bashOptions{std::istream_iterator<std::string>(words), {}};
        std::vector<std::string> parserOptions = command.options;
        std::sort(bashOptions.begin(), bashOptions.end());
        std::sort(parserOptions.begin(), parserOptions.end());
        EXPECT_EQ(bashOptions, parserOptions);
        for (const std::string &option : command.options)
            EXPECT_NE(zsh.find(option), std::string::npos) << option << " is missing from the zsh completion";
    }
}
