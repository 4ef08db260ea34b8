// The vexolite program end to end: real files through the real module.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "files/image_files.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct CommandResult {
    int exitCode;
    std::string output;  // stdout and stderr together
};

CommandResult RunCommand(const std::string &command) {
    CommandResult result{-1, {}};
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), int(buffer.size()), pipe)) result.output += buffer.data();
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class VexoliteCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vexolite-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }
    static std::string Vexolite() { return VEXOLITE_CLI_PATH; }

    fs::path folder_;
};

struct FileCase {
    const char *name;
    int16_t mode;
    bool alpha;
};

TEST_F(VexoliteCli, ApplyRoundTripsEveryFileTypeByteExact) {
    const FileCase cases[] = {
        {"gray8.tif", 1, false},  {"rgb8a.tif", 3, true},   {"gray16a.tif", 10, true},
        {"rgb16.tif", 11, false}, {"rgb32.tif", 16, false}, {"gray32a.tif", 17, true},
        {"gray8a.png", 1, true},  {"rgb8.png", 3, false},   {"gray16.png", 10, false},
        {"rgb16a.png", 11, true},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        hostkit::Document doc = testing_support::PatternDocument(c.mode, 29, 17, c.alpha, false, 3);
        std::string error;
        ASSERT_TRUE(WriteImageFile(PathOf(c.name), doc, error)) << error;
        ASSERT_TRUE(ReadImageFile(PathOf(c.name), doc, error)) << error;
        const std::string out = PathOf(std::string("out-") + c.name);
        // Quantity 0: no detected star receives effects, so the image must travel unchanged.
        const CommandResult run =
            RunCommand(Vexolite() + " apply " + PathOf(c.name) + " -o " + out + " --set quantity=0");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        hostkit::Document result;
        ASSERT_TRUE(ReadImageFile(out, result, error)) << error;
        EXPECT_EQ(result.imageMode, doc.imageMode);
        EXPECT_EQ(result.hasTransparency, doc.hasTransparency);
        EXPECT_EQ(result.pixels, doc.pixels);
        EXPECT_EQ(result.iccProfile, doc.iccProfile);
    }
}

TEST_F(VexoliteCli, FailuresExplainThemselvesAndWriteNothing) {
    hostkit::Document doc = testing_support::PatternDocument(3, 8, 8, false, false);
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("in.png"), doc, error)) << error;
    std::FILE *junk = std::fopen(PathOf("junk.tif").c_str(), "wb");
    std::fputs("not an image", junk);
    std::fclose(junk);

    struct Case {
        std::string arguments;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"apply " + PathOf("missing.tif") + " -o " + PathOf("out.tif"), 1, "missing.tif"},
        {"apply " + PathOf("junk.tif") + " -o " + PathOf("out.tif"), 1, "junk.tif"},
        {"apply " + PathOf("in.png") + " -o " + PathOf("out.tif") + " --module " + PathOf("none.so"), 3,
         "cannot load the filter module"},
        {"apply " + PathOf("in.png"), 2, "-o OUT"},
        {"frobnicate", 2, "unknown command"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult run = RunCommand(Vexolite() + " " + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(PathOf("out.tif")));
    }
}

TEST_F(VexoliteCli, RunsOnTheBundledSample) {
    const std::string sample = std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif";
    const CommandResult run = RunCommand(Vexolite() + " apply " + sample + " -o " + PathOf("sample.tif"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::exists(PathOf("sample.tif")));
}

}  // namespace
