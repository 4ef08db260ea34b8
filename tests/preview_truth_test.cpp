// What the preview shows is what OK writes: generated frames of every depth, through both paths
// and the four drawing settings, whole frames (image and effects) at 100 % against the final
// render, the dark sky against the source, and 50 % against the final render box-reduced.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "gl_test_support.h"
#include "temp_environment.h"

namespace {

int RunShell(const std::string &command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A picture as 8-bit display codes, RGB (grey repeated).
struct Codes {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int At(int32_t x, int32_t y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};

double Sample(const hostkit::Document &doc, size_t index) {
    if (doc.bytesPerSample == 1) return doc.pixels[index] / 255.0;
    if (doc.bytesPerSample == 2) {
        uint16_t v;
        std::memcpy(&v, doc.pixels.data() + index * 2, 2);
        return v / 65535.0;
    }
    float f;
    std::memcpy(&f, doc.pixels.data() + index * 4, 4);
    return std::clamp(double(f), 0.0, 1.0);
}

// The document's samples as the 8-bit codes a display shows (they are display-encoded already).
Codes ToCodes(const hostkit::Document &doc) {
    Codes p;
    p.width = doc.width;
    p.height = doc.height;
    p.rgb.resize(size_t(p.width) * p.height * 3);
    const int planes = doc.planes();
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i)
        for (int c = 0; c < 3; ++c)
            p.rgb[i * 3 + c] = uint8_t(std::lround(255.0 * Sample(doc, i * planes + (doc.colorPlanes == 1 ? 0 : c))));
    return p;
}

std::optional<Codes> Load(const std::string &path) {
    hostkit::Document doc;
    std::string error;
    if (!ReadImageFile(path, doc, error)) return std::nullopt;
    return ToCodes(doc);
}

// The final render reduced by 2 with a box filter in linear light (the preview's display gamma).
Codes Halved(const Codes &p) {
    Codes h;
    h.width = p.width / 2;
    h.height = p.height / 2;
    h.rgb.resize(size_t(h.width) * h.height * 3);
    for (int32_t y = 0; y < h.height; ++y)
        for (int32_t x = 0; x < h.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += std::pow(p.At(2 * x + k % 2, 2 * y + k / 2, c) / 255.0, 2.2);
                h.rgb[(size_t(y) * h.width + x) * 3 + c] = uint8_t(std::lround(255.0 * std::pow(sum / 4, 1 / 2.2)));
            }
    return h;
}

struct Agreement {
    double mean = 0;
    int p99 = 0, max = 0;
    double skyMean = 0;  // mean difference from the source where the final render left the sky
    size_t skyPixels = 0;
};

// Per pixel the largest channel difference between the final render and the frame (which has
// the 1-pixel focus-frame margin); the sky is where the final render equals the source.
Agreement Compare(const Codes &final, const Codes &frame, const Codes *source) {
    std::vector<int> differences;
    double sum = 0, sky = 0;
    Agreement a;
    for (int32_t y = 0; y < final.height; ++y)
        for (int32_t x = 0; x < final.width; ++x) {
            int worst = 0, skyWorst = 0;
            bool untouched = source != nullptr;
            for (int c = 0; c < 3; ++c) {
                const int shown = frame.At(x + 1, y + 1, c);
                worst = std::max(worst, std::abs(final.At(x, y, c) - shown));
                if (source) {
                    untouched &= final.At(x, y, c) == source->At(x, y, c);
                    skyWorst = std::max(skyWorst, std::abs(source->At(x, y, c) - shown));
                }
            }
            differences.push_back(worst);
            sum += worst;
            if (untouched) sky += skyWorst, ++a.skyPixels;
        }
    std::sort(differences.begin(), differences.end());
    a.mean = sum / double(differences.size());
    a.p99 = differences[differences.size() * 99 / 100];
    a.max = differences.back();
    a.skyMean = a.skyPixels ? sky / double(a.skyPixels) : 0.0;
    return a;
}

// ---- Generated frames.

struct Star {
    double x, y, peak, fwhm;  // peak above 1 saturates
};

struct FrameSpec {
    const char *name;
    int16_t mode;
    double sky;  // fraction of full scale
    std::vector<Star> stars;
};

const std::vector<Star> kSmall = {{60, 50, 0.5, 1.8}, {200, 70, 0.35, 2.0}, {120, 170, 0.6, 1.6}, {260, 190, 0.25, 2.2}};
const std::vector<Star> kLarge = {{90, 80, 0.9, 7.0}, {230, 160, 0.8, 9.0}};
const std::vector<Star> kSaturated = {{100, 120, 4.0, 5.0}, {240, 60, 6.0, 6.0}};

std::vector<Star> Mixed() {
    std::vector<Star> all = kSmall;
    all.push_back({160, 120, 0.85, 6.5});
    all.push_back({280, 110, 5.0, 5.0});
    return all;
}

hostkit::Document MakeFrame(const FrameSpec &spec) {
    constexpr int32_t kWidth = 320, kHeight = 240;
    hostkit::Document doc = hostkit::MakeDocument(spec.mode, kWidth, kHeight, false);
    const int planes = doc.planes();
    const double tint[3] = {0.9, 1.0, 1.2};
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < planes; ++c) {
                // A gentle gradient from the sky level to twice it, with a tint in colour.
                double v = spec.sky * (1.0 + double(x) / kWidth) * (planes == 1 ? 1.0 : tint[c]);
                for (const Star &s : spec.stars) {
                    const double sigma = s.fwhm / 2.3548, r2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                    v += s.peak * std::exp(-r2 / (2 * sigma * sigma));
                }
                v = std::min(v, 1.0);
                const size_t i = (size_t(y) * kWidth + x) * planes + c;
                if (doc.bytesPerSample == 1) {
                    doc.pixels[i] = uint8_t(std::lround(v * 255));
                } else if (doc.bytesPerSample == 2) {
                    const uint16_t w = uint16_t(std::lround(v * 65535));
                    std::memcpy(doc.pixels.data() + i * 2, &w, 2);
                } else {
                    const float f = float(v);
                    std::memcpy(doc.pixels.data() + i * 4, &f, 4);
                }
            }
    return doc;
}

std::vector<FrameSpec> Frames() {
    return {
        {"rgb8-small", plugInModeRGBColor, 0.01, kSmall},
        {"rgb8-saturated", plugInModeRGBColor, 0.02, kSaturated},
        {"rgb16-large", plugInModeRGB48, 0.02, kLarge},
        {"rgb16-mixed", plugInModeRGB48, 0.005, Mixed()},
        {"rgb32-saturated", plugInModeRGB96, 0.005, kSaturated},
        {"gray16-linear", plugInModeGray16, 0.01, Mixed()},
    };
}

class PreviewTruth : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder_ = new testing_support::TemporaryFolder; }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        config_.emplace("XDG_CONFIG_HOME", folder_->path() + "/config");
        data_.emplace("XDG_DATA_HOME", folder_->path() + "/data");
    }
    void TearDown() override {
        config_.reset();
        data_.reset();
    }
    static std::string Cli() { return std::string(VEXOLITE_CLI_PATH); }

    static inline testing_support::TemporaryFolder *folder_ = nullptr;
    std::optional<testing_support::ScopedEnvironment> config_, data_;
};

TEST_F(PreviewTruth, WholeFramesShowWhatTheFinalRenderWrites) {
    std::optional<testing_support::XvfbServer> server;
    if (testing_support::XvfbServer::Installed()) server.emplace();
    const bool window = server && server->running();
    if (!window) std::printf("Xvfb is not available: the window path is left out\n");
    for (const FrameSpec &spec : Frames()) {
        const std::string input = folder_->path() + "/" + spec.name + ".tif";
        const std::string finalPath = folder_->path() + "/" + spec.name + "-final.tif";
        std::string error;
        ASSERT_TRUE(WriteImageFile(input, MakeFrame(spec), error)) << error;
        ASSERT_EQ(RunShell(Cli() + " apply " + input + " -o " + finalPath + " -q"), 0) << spec.name;
        const std::optional<Codes> source = Load(input), final = Load(finalPath);
        ASSERT_TRUE(source && final) << spec.name;
        const Codes reduced = Halved(*final);
        for (int path = 0; path < (window ? 2 : 1); ++path)
            for (int setting = 1; setting <= 4; ++setting) {
                const std::string where = std::string(spec.name) + (path ? " window" : " bitmap") + " setting " +
                                          std::to_string(setting);
                SCOPED_TRACE(where);
                const std::string prefix = path ? "DISPLAY=" + server->display() + " " : std::string("env -u DISPLAY ");
                const std::string common = " --drawing-setting " + std::to_string(setting) + (path ? " --window" : "");
                const std::string full = folder_->path() + "/frame.png", half = folder_->path() + "/half.png";
                ASSERT_EQ(RunShell(prefix + Cli() + " preview " + input + " -o " + full + " --zoom 100 --size " +
                                   std::to_string(final->width + 2) + "x" + std::to_string(final->height + 2) + common),
                          0);
                ASSERT_EQ(RunShell(prefix + Cli() + " preview " + input + " -o " + half + " --zoom 50 --size " +
                                   std::to_string(reduced.width + 2) + "x" + std::to_string(reduced.height + 2) + common),
                          0);
                const std::optional<Codes> frame = Load(full), halfFrame = Load(half);
                ASSERT_TRUE(frame && halfFrame);
                const Agreement a = Compare(*final, *frame, &*source);
                const Agreement h = Compare(reduced, *halfFrame, nullptr);
                std::printf("%-34s 100 %%: mean %.2f p99 %d max %d, sky %.2f over %zu; 50 %%: mean %.2f p99 %d\n",
                            where.c_str(), a.mean, a.p99, a.max, a.skyMean, a.skyPixels, h.mean, h.p99);
                EXPECT_LE(a.mean, 1.0);
                EXPECT_LE(a.p99, 6);
                EXPECT_GT(a.skyPixels, 1000u);
                EXPECT_LE(a.skyMean, 0.5);
                EXPECT_LE(h.mean, 2.0);
            }
    }
}

}  // namespace
