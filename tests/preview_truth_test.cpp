// What the preview shows is what OK writes: generated frames of every depth, through both paths
// and the four drawing settings, whole frames (image and effects) at 100 % against the final
// render, the dark sky against the source, and 50 % and 25 % against the final render
// box-reduced; the reference is the written file as an image viewer shows it.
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

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <lcms2.h>

#include "color_test_support.h"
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

// The document's samples as the 8-bit codes an sRGB display shows, as an image viewer shows the
// file: through its embedded profile when it has one; untagged, RGB and gray samples are sRGB
// codes as they are.
Codes ToCodes(const hostkit::Document &doc) {
    Codes p;
    p.width = doc.width;
    p.height = doc.height;
    const size_t pixels = size_t(p.width) * p.height;
    p.rgb.resize(pixels * 3);
    const int planes = doc.planes(), colors = doc.colorPlanes == 1 ? 1 : 3;
    if (!doc.iccProfile.empty()) {
        std::vector<uint16_t> samples(pixels * colors);
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < colors; ++c)
                samples[i * colors + c] = uint16_t(std::lround(65535.0 * Sample(doc, i * planes + c)));
        cmsHPROFILE embedded = cmsOpenProfileFromMem(doc.iccProfile.data(), cmsUInt32Number(doc.iccProfile.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM toDisplay = cmsCreateTransform(embedded, colors == 1 ? TYPE_GRAY_16 : TYPE_RGB_16, srgb, TYPE_RGB_8,
                                                     INTENT_RELATIVE_COLORIMETRIC, 0);
        if (toDisplay) cmsDoTransform(toDisplay, samples.data(), p.rgb.data(), cmsUInt32Number(pixels));
        if (toDisplay) cmsDeleteTransform(toDisplay);
        if (embedded) cmsCloseProfile(embedded);
        cmsCloseProfile(srgb);
        return p;
    }
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            p.rgb[i * 3 + c] = uint8_t(std::lround(255.0 * Sample(doc, i * planes + (colors == 1 ? 0 : c))));
    return p;
}

std::optional<Codes> Load(const std::string &path) {
    hostkit::Document doc;
    std::string error;
    if (!ReadImageFile(path, doc, error)) return std::nullopt;
    return ToCodes(doc);
}

// The final render reduced by `factor` with a box filter in linear light (the preview's display
// gamma), as a viewer shows it at 100 / factor %.
Codes Reduced(const Codes &p, int factor) {
    Codes h;
    h.width = p.width / factor;
    h.height = p.height / factor;
    h.rgb.resize(size_t(h.width) * h.height * 3);
    for (int32_t y = 0; y < h.height; ++y)
        for (int32_t x = 0; x < h.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < factor * factor; ++k)
                    sum += std::pow(p.At(factor * x + k % factor, factor * y + k / factor, c) / 255.0, 2.2);
                h.rgb[(size_t(y) * h.width + x) * 3 + c] =
                    uint8_t(std::lround(255.0 * std::pow(sum / (factor * factor), 1 / 2.2)));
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
    double pedestal = 0;  // a camera's bias level under the sky, fraction of full scale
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
                double v = spec.pedestal + spec.sky * (1.0 + double(x) / kWidth) * (planes == 1 ? 1.0 : tint[c]);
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
    };
}

FrameSpec LinearGreyFrame() { return {"gray16-linear", plugInModeGray16, 0.01, Mixed()}; }

// Gray frames of mono cameras: stretched at 8 and 16 bits (a sky about 18/255), and a linear
// 16-bit frame whose bias pedestal lifts its sky to about 4 % of full scale.
std::vector<FrameSpec> GrayFrames() {
    return {
        {"gray8-stretched", plugInModeGrayScale, 0.07, Mixed()},
        {"gray16-stretched", plugInModeGray16, 0.07, kLarge},
        {"gray16-pedestal", plugInModeGray16, 0.004, Mixed(), 0.04},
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

// Every frame through both paths and the four drawing settings, against the final render.
void ExpectFramesShowWhatTheFinalRenderWrites(const std::vector<FrameSpec> &frames, const std::string &folder,
                                              const std::string &cli) {
    std::optional<testing_support::XvfbServer> server;
    if (testing_support::XvfbServer::Installed()) server.emplace();
    const bool window = server && server->running();
    if (!window) std::printf("Xvfb is not available: the window path is left out\n");
    for (const FrameSpec &spec : frames) {
        const std::string input = folder + "/" + spec.name + ".tif";
        const std::string finalPath = folder + "/" + spec.name + "-final.tif";
        std::string error;
        ASSERT_TRUE(WriteImageFile(input, MakeFrame(spec), error)) << error;
        ASSERT_EQ(RunShell(cli + " apply " + input + " -o " + finalPath + " -q"), 0) << spec.name;
        const std::optional<Codes> source = Load(input), final = Load(finalPath);
        ASSERT_TRUE(source && final) << spec.name;
        const Codes halved = Reduced(*final, 2), quartered = Reduced(*final, 4);
        for (int path = 0; path < (window ? 2 : 1); ++path)
            for (int setting = 1; setting <= 4; ++setting) {
                const std::string where = std::string(spec.name) + (path ? " window" : " bitmap") + " setting " +
                                          std::to_string(setting);
                SCOPED_TRACE(where);
                const std::string prefix = path ? "DISPLAY=" + server->display() + " " : std::string("env -u DISPLAY ");
                const std::string common = " --drawing-setting " + std::to_string(setting) + (path ? " --window" : "");
                const auto preview = [&](const Codes &size, int zoom) -> std::optional<Codes> {
                    const std::string png = folder + "/frame" + std::to_string(zoom) + ".png";
                    if (RunShell(prefix + cli + " preview " + input + " -o " + png + " --zoom " + std::to_string(zoom) +
                                 " --size " + std::to_string(size.width + 2) + "x" + std::to_string(size.height + 2) +
                                 common) != 0)
                        return std::nullopt;
                    return Load(png);
                };
                const std::optional<Codes> frame = preview(*final, 100), halfFrame = preview(halved, 50),
                                           quarterFrame = preview(quartered, 25);
                ASSERT_TRUE(frame && halfFrame && quarterFrame);
                const Agreement a = Compare(*final, *frame, &*source);
                const Agreement h = Compare(halved, *halfFrame, nullptr);
                const Agreement q = Compare(quartered, *quarterFrame, nullptr);
                std::printf("%-36s 100 %%: mean %.2f p99 %d max %d, sky %.2f over %zu; 50 %%: mean %.2f p99 %d; "
                            "25 %%: mean %.2f p99 %d\n",
                            where.c_str(), a.mean, a.p99, a.max, a.skyMean, a.skyPixels, h.mean, h.p99, q.mean, q.p99);
                EXPECT_LE(a.mean, 1.0);
                EXPECT_LE(a.p99, 6);
                EXPECT_GT(a.skyPixels, 1000u);
                EXPECT_LE(a.skyMean, 0.5);
                EXPECT_LE(h.mean, 2.0);
                EXPECT_LE(q.mean, 2.0);
            }
    }
}

TEST_F(PreviewTruth, WholeFramesShowWhatTheFinalRenderWrites) {
    ExpectFramesShowWhatTheFinalRenderWrites(Frames(), folder_->path(), Cli());
}

// Gray frames, stretched and linear (one with a bias pedestal): the preview shows the written
// file as a viewer shows it (untagged: sRGB gray codes as they are).
TEST_F(PreviewTruth, GrayFramesShowWhatTheFinalRenderWrites) {
    std::vector<FrameSpec> frames = GrayFrames();
    frames.push_back(LinearGreyFrame());
    ExpectFramesShowWhatTheFinalRenderWrites(frames, folder_->path(), Cli());
}

// The display's profile, as a colour manager publishes it on the root window, gives the frame's
// colours: a wide-gamut monitor shows an sRGB colour with the values Little CMS converts it to;
// a gray monitor profile is replaced by sRGB.
TEST_F(PreviewTruth, TheMonitorsProfileGivesTheFramesColours) {
    if (!testing_support::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::XvfbServer server;
    ASSERT_TRUE(server.running());
    Display *display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    const uint8_t patches[2][3] = {{200, 60, 40}, {40, 160, 90}};
    hostkit::Document doc = hostkit::MakeDocument(plugInModeRGBColor, 64, 48, false);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            std::memcpy(doc.pixels.data() + (size_t(y) * 64 + x) * 3, patches[x < 32 ? 0 : 1], 3);
    const std::string input = folder_->path() + "/patches.tif", frame = folder_->path() + "/patches.png";
    std::string error;
    ASSERT_TRUE(WriteImageFile(input, doc, error)) << error;

    const cmsCIExyYTRIPLE wide{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    cmsHPROFILE wideProfile = color_testing::GammaRgbProfile(2.2, wide);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toWide = cmsCreateTransform(srgb, TYPE_RGB_8, wideProfile, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    uint8_t expected[2][3];
    cmsDoTransform(toWide, patches, expected, 2);
    cmsDeleteTransform(toWide);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(wideProfile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(wideProfile, bytes.data(), &size);
    cmsCloseProfile(wideProfile);
    cmsCloseProfile(srgb);
    // A gray monitor profile cannot take the preview's colours: sRGB stands in, never an error.
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grayProfile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsSaveProfileToMem(grayProfile, nullptr, &size);
    std::vector<uint8_t> grayBytes(size);
    cmsSaveProfileToMem(grayProfile, grayBytes.data(), &size);
    cmsCloseProfile(grayProfile);
    const Atom atom = XInternAtom(display, "_ICC_PROFILE", False);

    for (int monitor = 0; monitor < 3; ++monitor) {
        const bool published = monitor == 1;
        const std::vector<uint8_t> &shownBytes = monitor == 1 ? bytes : grayBytes;
        if (monitor > 0)
            XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 8, PropModeReplace,
                            shownBytes.data(), int(shownBytes.size()));
        XSync(display, False);
        for (const char *path : {"", " --window"}) {
            SCOPED_TRACE(std::string(monitor == 0 ? "no profile" : monitor == 1 ? "wide-gamut profile" : "gray profile") + path);
            ASSERT_EQ(RunShell("DISPLAY=" + server.display() + " " + Cli() + " preview " + input + " -o " + frame +
                               " --zoom 100 --size 66x50" + path),
                      0);
            const std::optional<Codes> shown = Load(frame);
            ASSERT_TRUE(shown);
            for (int patch = 0; patch < 2; ++patch)
                for (int c = 0; c < 3; ++c) {
                    const int want = published ? expected[patch][c] : patches[patch][c];
                    EXPECT_NEAR(shown->At(patch ? 50 : 14, 24, c), want, 2) << "patch " << patch << " channel " << c;
                }
        }
    }
    XCloseDisplay(display);
}

// A linear frame is nearly black on screen; the screen-only stretch takes its sky (the median)
// to a quarter of full scale and keeps the stars above it, and is never written.
TEST_F(PreviewTruth, TheScreenStretchBrightensALinearFrameOnly) {
    const FrameSpec spec = LinearGreyFrame();
    const std::string input = folder_->path() + "/linear.tif", plain = folder_->path() + "/plain.png",
                      stretched = folder_->path() + "/stretched.png";
    std::string error;
    ASSERT_TRUE(WriteImageFile(input, MakeFrame(spec), error)) << error;
    const std::string common = " --zoom 100 --size 322x242";
    ASSERT_EQ(RunShell("env -u DISPLAY " + Cli() + " preview " + input + " -o " + plain + common), 0);
    ASSERT_EQ(RunShell("env -u DISPLAY " + Cli() + " preview " + input + " -o " + stretched + common + " --stretch"), 0);
    const std::optional<Codes> before = Load(plain), after = Load(stretched);
    ASSERT_TRUE(before && after);
    std::vector<int> sky;
    for (int32_t y = 1; y < 241; ++y)
        for (int32_t x = 1; x < 321; ++x) sky.push_back(after->At(x, y, 1));
    std::nth_element(sky.begin(), sky.begin() + sky.size() / 2, sky.end());
    EXPECT_NEAR(sky[sky.size() / 2], 64, 8) << "the median goes to a quarter of full scale";
    EXPECT_LE(before->At(20, 20, 1), 8) << "unstretched, the linear sky is nearly black";
    EXPECT_GT(after->At(161, 121, 1), after->At(20, 20, 1) + 60) << "a star stays well above the sky";
}

}  // namespace
