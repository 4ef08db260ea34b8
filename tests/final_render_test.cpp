// The filter run end to end on generated star fields, measured from the output image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <numbers>
#include <vector>

#include "color_test_support.h"
#include "detect/light_source_table.h"
#include "effects/filter_run.h"
#include "effects/final_render.h"
#include "effects_test_support.h"
#include "files/image_files.h"
#include "host/host_progress.h"
#include "hostkit/filter_abi.h"
#include "runtime/run_progress.h"
#include "runtime/run_status.h"

namespace {

using namespace effects_testing;
using hostkit::Document;

struct Point {
    double x, y;
};

// The brightest star of the document: the centroid of the light around its peak pixel,
// taken twice so that the window ends up centred on the star.
Point BrightestStar(const Document &doc) {
    int32_t bx = 0, by = 0;
    uint32_t best = 0;
    for (int32_t y = 0; y < doc.height; ++y)
        for (int32_t x = 0; x < doc.width; ++x)
            if (LevelAt(doc, x, y) > best) best = LevelAt(doc, x, y), bx = x, by = y;
    Point centre{double(bx), double(by)};
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t cx = int32_t(std::lround(centre.x)), cy = int32_t(std::lround(centre.y));
        double sx = 0, sy = 0, sw = 0;
        for (int32_t y = std::max(0, cy - 6); y <= std::min(doc.height - 1, cy + 6); ++y)
            for (int32_t x = std::max(0, cx - 6); x <= std::min(doc.width - 1, cx + 6); ++x) {
                const double w = std::max(0.0, double(LevelAt(doc, x, y)) - best / 4.0);
                sx += w * x, sy += w * y, sw += w;
            }
        centre = {sx / sw, sy / sw};
    }
    return centre;
}

// How much the filter lifted a pixel (0 outside the image).
double Lift(const Document &before, const Document &after, double fx, double fy) {
    const int32_t x = int32_t(std::lround(fx)), y = int32_t(std::lround(fy));
    if (x < 0 || y < 0 || x >= before.width || y >= before.height) return 0;
    return std::max(0.0, double(LevelAt(after, x, y)) - double(LevelAt(before, x, y)));
}

// Angles (degrees, 0 up, clockwise) at which the lift around the star peaks. The profile is
// the least lift over several circles, so that other stars' spikes crossing one circle drop out.
std::vector<double> SpikeAngles(const Document &before, const Document &after, Point star) {
    constexpr int kSamples = 720;
    std::vector<double> profile(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const double a = i * 2.0 * std::numbers::pi / kSamples;
        double least = 1e300;
        for (double radius : {12.0, 18.0, 24.0, 30.0})
            least = std::min(least, Lift(before, after, star.x + radius * std::sin(a),
                                         star.y - radius * std::cos(a)));
        profile[i] = least;
    }
    // Each run of strong lift around the circle is one spike; its middle is the spike's angle.
    const double top = *std::max_element(profile.begin(), profile.end());
    auto strong = [&](int i) { return profile[(i + kSamples) % kSamples] >= 0.4 * top; };
    int start = 0;
    while (start < kSamples && strong(start)) ++start;  // begin the scan outside a run
    std::vector<double> peaks;
    for (int i = start; i < start + kSamples; ++i) {
        if (!strong(i) || strong(i - 1)) continue;
        int end = i;
        while (strong(end + 1)) ++end;
        peaks.push_back(std::fmod((i + end) / 2.0 * 360.0 / kSamples, 360.0));
    }
    return peaks;
}

double AngleGap(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

class FinalRenderTest : public ::testing::Test {
protected:
    Document field_ = MakeStarfield(320, 320, 6, 41);
};

TEST_F(FinalRenderTest, SpikesComeInTheRequestedNumberAndAngle) {
    const Point star = BrightestStar(field_);
    struct Case {
        int16_t points, angle;
    };
    for (const Case c : {Case{4, 0}, Case{6, 150}, Case{3, 900}, Case{5, 333}}) {
        SCOPED_TRACE(testing::Message() << c.points << " points at " << c.angle);
        int16_t result = -1;
        ParameterSet settings = SpikesOnly(c.points, c.angle, 60);
        settings.quantity = 100;
        const Document out = RunFilter(field_, PlayingSettings(settings), &result);
        ASSERT_EQ(result, 0);
        const std::vector<double> peaks = SpikeAngles(field_, out, star);
        ASSERT_EQ(peaks.size(), size_t(c.points)) << "star at " << star.x << ", " << star.y;
        for (int i = 0; i < c.points; ++i) {
            const double expected = c.angle / 10.0 + i * 360.0 / c.points;
            const bool found = std::any_of(peaks.begin(), peaks.end(),
                                           [&](double p) { return AngleGap(p, expected) <= 2.0; });
            EXPECT_TRUE(found) << "no spike near " << expected;
        }
    }
}

TEST_F(FinalRenderTest, SpikesGrowWithLength) {
    const Point star = BrightestStar(field_);
    double previous = 0;
    for (int16_t length : {10, 30, 60}) {
        int16_t result = -1;
        ParameterSet settings = SpikesOnly(1, 2700, length);  // toward the left, the far edge
        settings.quantity = 100;
        const Document out = RunFilter(field_, PlayingSettings(settings), &result);
        ASSERT_EQ(result, 0);
        double reach = 0;
        for (double d = 4; d < star.x; d += 1)
            if (Lift(field_, out, star.x - d, star.y) > 3000) reach = d;
        EXPECT_GT(reach, previous * 1.2) << length << " star at " << star.x << ", " << star.y;
        previous = reach;
    }
}

TEST_F(FinalRenderTest, FlaresAreCentredOnTheirStars) {
    const Point star = BrightestStar(field_);
    for (bool soft : {true, false}) {
        ParameterSet settings = SpikesOnly(4, 0, 40);
        settings.intensity = 0;
        settings.softFlareIntensity = soft ? 80 : 0;
        settings.ringFlareIntensity = soft ? 0 : 80;
        settings.quantity = 100;
        int16_t result = -1;
        const Document out = RunFilter(field_, PlayingSettings(settings), &result);
        ASSERT_EQ(result, 0);
        // The centre of the region the flare lifted strongly: fainter stars' flares stay out.
        const double cx = std::round(star.x), cy = std::round(star.y);
        double strongest = 0;
        for (double dy = -40; dy <= 40; ++dy)
            for (double dx = -40; dx <= 40; ++dx)
                strongest = std::max(strongest, Lift(field_, out, cx + dx, cy + dy));
        double sx = 0, sy = 0, sw = 0;
        for (double dy = -40; dy <= 40; ++dy)
            for (double dx = -40; dx <= 40; ++dx)
                if (Lift(field_, out, cx + dx, cy + dy) >= 0.5 * strongest) sx += dx, sy += dy, sw += 1;
        ASSERT_GT(sw, 0) << soft;
        EXPECT_NEAR(cx + sx / sw, star.x, 1.0) << soft;
        EXPECT_NEAR(cy + sy / sw, star.y, 1.0) << soft;
    }
}

TEST_F(FinalRenderTest, NoQualifyingStarLeavesTheImageUnchanged) {
    ParameterSet settings = kDefaultSettings;
    settings.quantity = 0;  // only stars the user added would qualify
    int16_t result = -1;
    const Document out = RunFilter(field_, PlayingSettings(settings), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(out.pixels, field_.pixels);

    settings = kDefaultSettings;
    settings.length = 0;
    EXPECT_EQ(RunFilter(field_, PlayingSettings(settings), &result).pixels, field_.pixels);

    // With only the effects wanted, no effect leaves a black image.
    settings = kDefaultSettings;
    settings.quantity = 0;
    settings.outputSpikesOnly = 1;
    const Document black = RunFilter(field_, PlayingSettings(settings), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(std::count(black.pixels.begin(), black.pixels.end(), 0), std::ptrdiff_t(black.pixels.size()));
}

TEST_F(FinalRenderTest, EffectsOnlyPutsTheEffectsOnBlackAndKeepsAlpha) {
    // The star field with a transparency plane of its own.
    Document doc = hostkit::MakeDocument(field_.imageMode, field_.width, field_.height, true);
    for (size_t p = 0; p < size_t(doc.width) * doc.height; ++p) {
        std::memcpy(&doc.pixels[p * 8], &field_.pixels[p * 6], 6);
        const uint16_t alpha = uint16_t(20000 + p % 9000);
        std::memcpy(&doc.pixels[p * 8 + 6], &alpha, 2);
    }
    ParameterSet settings = kDefaultSettings;
    settings.quantity = 100;
    settings.length = 20;
    int16_t result = -1;
    const Document composed = RunFilter(doc, PlayingSettings(settings), &result);
    ASSERT_EQ(result, 0);
    settings.outputSpikesOnly = 1;
    const Document effects = RunFilter(doc, PlayingSettings(settings), &result);
    ASSERT_EQ(result, 0);

    // Screened over black the effect can only be darker than over the image; where no effect
    // reaches, the image is black.
    size_t lit = 0, black = 0;
    for (int32_t y = 0; y < doc.height; ++y) {
        for (int32_t x = 0; x < doc.width; ++x) {
            ASSERT_EQ(SampleAt(effects, x, y, 3), SampleAt(doc, x, y, 3));
            ASSERT_LE(LevelAt(effects, x, y), LevelAt(composed, x, y) + 6) << x << "," << y;
            lit += LevelAt(effects, x, y) > 3000;
            black += LevelAt(effects, x, y) == 0;
        }
    }
    EXPECT_GT(black, size_t(doc.width) * doc.height / 2);
    EXPECT_GT(lit, 100u);
}

// The final render called as Start calls it, on a run made by MakeFilterRun over an image and
// a star table of the test's own (no host, no analysis): the colour state of a Start call, the
// run's progress shown on this thread.
class RenderRunTest : public color_testing::ColorStateTest {
protected:
    void SetUp() override {
        ColorStateTest::SetUp();
        SetResult(0);
    }
    void TearDown() override {
        ShutdownImageEditorProgressBar();
        EmptyLightSourceTable(&stars_);
        SetResult(0);
        ColorStateTest::TearDown();
    }

    // A dim 16-bit RGB sky of the given size, the same every time.
    Image *Sky(int32_t width, int32_t height) {
        images_.emplace_back();
        Image *image = &images_.back();
        const ImageRect rect{0, 0, width, height};
        EXPECT_TRUE(CreateImage(image, rect, rect, IMAGEMODE_RGB16, GetStandardProfile(), false, false));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                auto *p = reinterpret_cast<uint16_t *>(PixelAddress(image, x, y));
                p[0] = uint16_t((x * 37 + y * 11) % 3000);
                p[1] = uint16_t((x * 13 + y * 29) % 2500);
                p[2] = uint16_t((x * 7 + y * 41) % 3500);
                p[3] = 65535;
            }
        return image;
    }
    static std::vector<uint8_t> Bytes(const Image &image) { return color_testing::RectBytes(&image); }

    // Stars the user added (they always carry effects), spread over the image at every
    // quarter-pixel offset.
    void ScatterStars(int32_t count, int32_t width, int32_t height) {
        EmptyLightSourceTable(&stars_);
        ASSERT_EQ(ReallocateBuffer(uint64_t(count) * sizeof(LightSource), &stars_.entries), 0);
        for (int32_t i = 0; i < count; ++i) {
            LightSource s{};
            s.x = (i * 53 % width) + 0.25 * (i % 4);
            s.y = (i * 31 % height) + 0.25 * (i / 4 % 4);
            s.radius = 2;
            s.radiusSquared = 4;
            s.brightness = 0xC00000;
            s.red = 0xFFFFFFFE;
            s.green = 0xC0000000;
            s.blue = 0x90000000;
            s.intensityFactor = 0xFFFFFFFE - uint32_t(i) * 0x1000000;
            s.kind = s.savedKind = LIGHTSOURCE_USER;
            stars_.Entries()[stars_.count++] = s;
        }
        stars_.brightMin = 0x100000;
        stars_.brightMax = 0xF00000;
    }

    FilterRun RunOver(Image *image, const ParameterSet &settings) {
        FilterRun run = MakeFilterRun(image, settings);
        run.stars = &stars_;
        return run;
    }

    LightSourceTable stars_;
};

// The same star table painted by 1, 2 and 8 threads and in strips of two heights, also with
// fewer rows than threads: every pixel receives the same sums in the same order.
TEST_F(RenderRunTest, PaintingDoesNotDependOnTheThreadCountOrStripHeight) {
    InitializeImageEditorProgressBar();
    ParameterSet settings = kDefaultSettings;
    settings.rainbowIntensity = 60;
    settings.softFlareIntensity = 30;
    settings.ringFlareIntensity = 40;
    for (const auto &[width, height] : {std::pair{200, 150}, std::pair{160, 5}}) {
        ScatterStars(30, width, height);
        const std::vector<uint8_t> sky = Bytes(*Sky(width, height));
        std::vector<std::vector<uint8_t>> outputs;  // the 5-row image is painted in one-row strips
        for (uint32_t rows : {kPaintingStripRows, 7u}) {
            for (uint32_t threads : {1u, 2u, 8u}) {
                Image *image = Sky(width, height);
                FilterRun run = RunOver(image, settings);
                run.paintingThreads = threads;
                run.paintingStripRows = rows;
                ASSERT_EQ(ProcessImage(run), 0) << threads << " threads, strips of " << rows;
                outputs.push_back(Bytes(*image));
            }
        }
        EXPECT_NE(outputs[0], sky);
        for (size_t i = 1; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], outputs[0]) << i;
    }
}

// The user presses Cancel once the first shape variant exists: with one painting thread the
// stage runs on the calling thread, which must still show its progress and see the cancel.
TEST_F(RenderRunTest, CancelDuringShapeGenerationKeepsTheImage) {
    static int shown = 0;
    shown = 0;
    // The bar's start, the step before the first variant, the step after it: then Cancel.
    InitializeRunProgress([](uint32_t, uint32_t) { return ++shown < 3; });
    ScatterStars(4, 120, 90);
    Image *image = Sky(120, 90);
    const std::vector<uint8_t> before = Bytes(*image);
    FilterRun run = RunOver(image, kDefaultSettings);
    run.paintingThreads = 1;
    static bool handedBack = false;
    handedBack = false;
    run.writeImage = [](const Image *) { return handedBack = true; };
    EXPECT_EQ(ProcessImage(run), kHostUserCanceledErr);
    EXPECT_EQ(shown, 3);
    EXPECT_FALSE(handedBack);
    EXPECT_EQ(Bytes(*image), before);
}

}  // namespace

namespace {

// A run recorded with --record and replayed with --play gives the same image, bit for bit.
TEST(FinalRenderReplay, PlayedActionReproducesTheOutput) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vexolite-replay-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string field = (folder / "field.tif").string();
    const std::string cli = std::string("'") + VEXOLITE_CLI_PATH + "' apply '" + field + "' -q -o '";
    ASSERT_EQ(std::system((std::string("'") + VEXOLITE_STARFIELD_PATH + "' '" + field +
                           "' --width 240 --height 160 --stars 12 --seed 5 2>/dev/null")
                              .c_str()),
              0);
    const std::string recorded = cli + (folder / "recorded.tif").string() + "' --set Lngt=70 --set Angl=2.2 " +
                                 "--set rbwI=80 --set qntY=90 --record '" +
                                 (folder / "action.json").string() + "'";
    ASSERT_EQ(std::system(recorded.c_str()), 0);
    // Other settings in between must not leak into the replay.
    ASSERT_EQ(std::system((cli + (folder / "other.tif").string() + "' --set Lngt=10").c_str()), 0);
    const std::string played =
        cli + (folder / "played.tif").string() + "' --play '" + (folder / "action.json").string() + "'";
    ASSERT_EQ(std::system(played.c_str()), 0);

    hostkit::Document a, b, original;
    std::string error;
    ASSERT_TRUE(ReadImageFile((folder / "recorded.tif").string(), a, error)) << error;
    ASSERT_TRUE(ReadImageFile((folder / "played.tif").string(), b, error)) << error;
    ASSERT_TRUE(ReadImageFile(field, original, error)) << error;
    EXPECT_NE(a.pixels, original.pixels);
    EXPECT_EQ(a.pixels, b.pixels);
    fs::remove_all(folder);
}

}  // namespace
