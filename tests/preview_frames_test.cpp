// The preview end to end through vexolite and the module: the frame of the effects alone
// against the final render's Effects Only, and the bitmap path against the window path.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "gl_test_support.h"
#include "temp_environment.h"

namespace {

// Runs the command through the shell with its output discarded and returns its exit code, or -1
// when the process did not exit normally, so a crash never reads as success.
int RunShell(const std::string &command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 8-bit RGB of a file, channel-interleaved.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Samples are interleaved row by row, so (x, y, c) sits at (y * width + x) * 3 + c; for
    // example, with width 640, (2, 1, 0) is index 1926. Nothing checks the bounds, so callers keep
    // x and y inside the picture.
    int At(int32_t x, int32_t y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};

Picture Load(const std::string &path) {
    hostkit::Document doc;
    std::string error;
    Picture p;
    // Any read failure, or a file that is not 8-bit with three colour planes, gives an empty
    // Picture of width 0, which the width assertion on the final render catches.
    if (!ReadImageFile(path, doc, error) || doc.bytesPerSample != 1 || doc.colorPlanes != 3) return p;
    p.width = doc.width;
    p.height = doc.height;
    // When planes() counts more than the three colour planes, the loop below copies the first
    // three of each pixel and skips the rest.
    const int planes = doc.planes();
    p.rgb.resize(size_t(p.width) * p.height * 3);
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i)
        for (int c = 0; c < 3; ++c) p.rgb[i * 3 + c] = doc.pixels[i * planes + c];
    return p;
}

class PreviewFrames : public ::testing::Test {
protected:
    // Runs once for the suite, so every test reads the same 640 x 400 field; the fixed seed keeps
    // its stars identical from run to run.
    static void SetUpTestSuite() {
        folder_ = new testing_support::TemporaryFolder;
        field_ = folder_->path() + "/field.tif";
        ASSERT_EQ(RunShell(std::string(VEXOLITE_STARFIELD_PATH) + " " + field_ +
                      " --width 640 --height 400 --stars 120 --seed 5 --depth 8"),
                  0);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // Each test points the XDG config and data directories into the temporary folder, so the CLI's
    // settings and data files land there.
    void SetUp() override {
        config_.emplace("XDG_CONFIG_HOME", folder_->path() + "/config");
        data_.emplace("XDG_DATA_HOME", folder_->path() + "/data");
    }
    void TearDown() override {
        config_.reset();
        data_.reset();
    }
    static std::string Cli() { return std::string(VEXOLITE_CLI_PATH); }

    // Shared by all tests in the suite; it is created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline testing_support::TemporaryFolder *folder_ = nullptr;
    static inline std::string field_;
    std::optional<testing_support::ScopedEnvironment> config_, data_;
};

struct Agreement {
    // Counts the pixels compared; the other fields are differences in 8-bit code steps.
    size_t lit = 0;
    double mean = 0;
    int p99 = 0, max = 0;
};

// Per pixel the largest channel difference, over the pixels that either picture lights; the
// frame has the 1-pixel focus-frame margin around the image.
Agreement Compare(const Picture &final, const Picture &frame) {
    std::vector<int> differences;
    double sum = 0;
    for (int32_t y = 0; y < final.height; ++y)
        for (int32_t x = 0; x < final.width; ++x) {
            bool lit = false;
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                // The frame is read one pixel in, so it must be at least two pixels wider and
                // taller than the final render.
                const int a = final.At(x, y, c), b = frame.At(x + 1, y + 1, c);
                // Pixels black in both pictures are skipped, so the empty sky does not dilute the
                // mean.
                lit |= a > 0 || b > 0;
                worst = std::max(worst, std::abs(a - b));
            }
            if (!lit) continue;
            differences.push_back(worst);
            sum += worst;
        }
    Agreement a;
    // With no lit pixels every field stays zero, and the lit > 1000 assertion then fails.
    if (differences.empty()) return a;
    std::sort(differences.begin(), differences.end());
    a.lit = differences.size();
    a.mean = sum / double(differences.size());
    // This takes the element at 99 % of the sorted list; with 2000 lit pixels it is index 1980.
    a.p99 = differences[differences.size() * 99 / 100];
    a.max = differences.back();
    return a;
}

// At 100 % the frame of the effects alone shows what the final render's Effects Only writes
// (over the pixels either lights): mean below 6/255, 99th percentile at most 40/255.
TEST_F(PreviewFrames, EffectsOnlyFrameAgreesWithTheFinalRender) {
    const std::string finalPath = folder_->path() + "/final.tif";
    // With 'output spikes only' set to 1, the final render writes only the effects, the reference
    // for the preview's effects-only frame.
    ASSERT_EQ(RunShell(Cli() + " apply " + field_ + " -o " + finalPath + " -q --set 'output spikes only'=1"), 0);
    const Picture final = Load(finalPath);
    ASSERT_EQ(final.width, 640);
    // A size of 642x402 is the 640 x 400 image plus the 1-pixel margin on each side, and zoom 100
    // maps one image pixel to one frame pixel.
    const std::string frameArguments = " --effects-only --zoom 100 --size 642x402 --set 'output spikes only'=0";

    const std::string bitmapPath = folder_->path() + "/frame.png";
    // Unsetting DISPLAY leaves no X server to reach, so this run takes the bitmap path.
    ASSERT_EQ(RunShell("env -u DISPLAY " + Cli() + " preview " + field_ + " -o " + bitmapPath + frameArguments), 0);
    const Agreement bitmap = Compare(final, Load(bitmapPath));
    std::printf("bitmap path: %zu lit pixels, mean %.2f, 99th percentile %d, max %d\n", bitmap.lit,
                bitmap.mean, bitmap.p99, bitmap.max);
    ASSERT_GT(bitmap.lit, 1000u) << "the field has effects";
    EXPECT_LT(bitmap.mean, 6.0);
    EXPECT_LE(bitmap.p99, 40);

    // Without Xvfb only the window half is skipped; the bitmap checks above have already run.
    if (!testing_support::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::XvfbServer server;
    ASSERT_TRUE(server.running());
    const std::string windowPath = folder_->path() + "/frame-window.png";
    ASSERT_EQ(RunShell("DISPLAY=" + server.display() + " " + Cli() + " preview " + field_ + " -o " + windowPath +
                       frameArguments + " --window --drawing-setting 1"),
              0);
    const Agreement window = Compare(final, Load(windowPath));
    std::printf("window path, setting 1: %zu lit pixels, mean %.2f, 99th percentile %d, max %d\n", window.lit,
                window.mean, window.p99, window.max);
    EXPECT_LT(window.mean, 4.5);
    EXPECT_LE(window.p99, 40);
}

TEST_F(PreviewFrames, BitmapAndWindowPathsDrawTheSameFrame) {
    if (!testing_support::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::XvfbServer server;
    ASSERT_TRUE(server.running());
    const std::string sample = std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif";
    const std::string bitmapPath = folder_->path() + "/bitmap.png", windowPath = folder_->path() + "/window.png";
    // Both runs share these arguments; only --window and the DISPLAY setting differ between them.
    const std::string common = " --size 640x480 --zoom 50 --drawing-setting 3";
    ASSERT_EQ(RunShell("env -u DISPLAY " + Cli() + " preview " + sample + " -o " + bitmapPath + common), 0);
    ASSERT_EQ(RunShell("DISPLAY=" + server.display() + " " + Cli() + " preview " + sample + " -o " + windowPath +
                  common + " --window"),
              0);
    const Picture bitmap = Load(bitmapPath), window = Load(windowPath);
    ASSERT_EQ(bitmap.width, window.width);
    ASSERT_EQ(bitmap.height, window.height);
    // Inside the focus frame (the window path fills the margin with the theme's background).
    // A quad edge rasterised differently may move a pixel by a step, so a handful of such
    // pixels is allowed.
    int worst = 0;
    size_t over = 0, compared = 0;
    // The outermost row and column are left out because they are the focus-frame margin.
    for (int32_t y = 1; y < bitmap.height - 1; ++y)
        for (int32_t x = 1; x < bitmap.width - 1; ++x)
            for (int c = 0; c < 3; ++c) {
                const int a = bitmap.At(x, y, c), b = window.At(x, y, c);
                if (a == 0 && b == 64) continue;  // outside the displayed area
                ++compared;
                over += std::abs(a - b) > 1 ? 1 : 0;
                worst = std::max(worst, std::abs(a - b));
            }
    std::printf("paths: %zu of %zu channels differ by more than 1/255, at most %d\n", over, compared, worst);
    // At most one channel in 100000 may differ by more than a step; for example, 638 x 478 x 3 =
    // 914892 compared channels allow 9.
    EXPECT_LE(over, compared / 100000);
    EXPECT_LE(worst, 4);
}

}  // namespace
