// The vexolite program end to end: real files through the real module.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"
#include "temp_environment.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::CommandResult;

// These tests read what the programs print on standard output and error together.
CommandResult RunCommand(const std::string &command) { return testing_support::RunCommand(command + " 2>&1"); }

class VexoliteCli : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why pattern is a writable string
        // read back afterwards.
        std::string pattern = (fs::temp_directory_path() / "vexolite-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The programs remember settings in the user's folders: each test gets folders of its
        // own, so that what another test (or the developer) left there cannot change its run.
        home_.emplace("HOME", (folder_ / "home").string());
        config_.emplace("XDG_CONFIG_HOME", (folder_ / "home/config").string());
        data_.emplace("XDG_DATA_HOME", (folder_ / "home/data").string());
    }
    // Removes everything the test and the programs wrote, the per-test home included.
    void TearDown() override { fs::remove_all(folder_); }
    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }
    // The program's path is fixed when the tests are built.
    static std::string Vexolite() { return VEXOLITE_CLI_PATH; }

    fs::path folder_;
    // Optional, so the variables are set only in SetUp, after the folder they point into exists.
    std::optional<testing_support::ScopedEnvironment> home_, config_, data_;
};

struct FileCase {
    const char *name;
    int16_t mode;
    bool alpha;
};

TEST_F(VexoliteCli, ApplyRoundTripsEveryFileTypeByteExact) {
    // The extension picks the format the writer uses; each number is an image mode, paired with
    // whether a transparency plane is present.
    const FileCase cases[] = {
        {"gray8.tif", 1, false},  {"rgb8a.tif", 3, true},   {"gray16a.tif", 10, true},
        {"rgb16.tif", 11, false}, {"rgb32.tif", 16, false}, {"gray32a.tif", 17, true},
        {"gray8a.png", 1, true},  {"rgb8.png", 3, false},   {"gray16.png", 10, false},
        {"rgb16a.png", 11, true}, {"gray16a.png", 10, true},
        {"gray8.fits", 1, false}, {"rgb8.fit", 3, false},   {"gray16.fits", 10, false},
        {"rgb16.fits", 11, false}, {"gray32.fts", 17, false}, {"rgb32.fits", 16, false},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // 29 x 17 keeps rows off round sizes; seed 3 gives the same pattern on every run.
        hostkit::Document doc = testing_support::PatternDocument(c.mode, 29, 17, c.alpha, false, 3);
        std::string error;
        ASSERT_TRUE(WriteImageFile(PathOf(c.name), doc, error)) << error;
        // The document is first read back from its own file, so the reference holds what the
        // format stores rather than the values generated in memory.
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
        // Pixels and the embedded profile must both be byte-identical to the reference.
        EXPECT_EQ(result.pixels, doc.pixels);
        EXPECT_EQ(result.iccProfile, doc.iccProfile);
    }
}

TEST_F(VexoliteCli, FailuresExplainThemselvesAndWriteNothing) {
    hostkit::Document doc = testing_support::PatternDocument(3, 8, 8, false, false);
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("in.png"), doc, error)) << error;
    // Plain text under a .tif name: the file exists but is no image.
    std::FILE *junk = std::fopen(PathOf("junk.tif").c_str(), "wb");
    std::fputs("not an image", junk);
    std::fclose(junk);

    struct Case {
        std::string arguments;
        int exitCode;
        std::string says;
    };
    // Expected exit codes: 1 when an input cannot be read, 3 when the module cannot be loaded, 2
    // for wrong usage.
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
        // Checked after every case: no failure may leave even a partial output file behind.
        EXPECT_FALSE(fs::exists(PathOf("out.tif")));
    }
}

// A FITS frame's header travels through vexolite, and the same frame as TIFF gives the same pixels.
TEST_F(VexoliteCli, FitsKeepsItsHeaderAndConvertsByTheOutputExtension) {
    const hostkit::Document frame = testing_support::PatternDocument(plugInModeGray16, 40, 30, false, false, 5);
    ImageFileDetails details;
    // Three kinds of card: a string value, a number with a comment, and a HISTORY line.
    details.fits.cards = {"OBJECT  = 'NGC 7000'", "EXPTIME =                300.0 / seconds", "HISTORY calibrated"};
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("frame.fits"), frame, details, error)) << error;

    for (const char *output : {"out.fits", "out.tif", "out.png"}) {
        SCOPED_TRACE(output);
        // The same input is converted to each format, chosen by the output extension alone.
        const CommandResult run = RunCommand(Vexolite() + " apply " + PathOf("frame.fits") + " -o " + PathOf(output) +
                       " --set quantity=0");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        hostkit::Document result;
        ImageFileDetails resultDetails;
        ASSERT_TRUE(ReadImageFile(PathOf(output), result, resultDetails, error)) << error;
        EXPECT_EQ(result.imageMode, plugInModeGray16);
        EXPECT_EQ(result.pixels, frame.pixels);
        // Only the FITS output is expected to carry the header cards.
        if (std::string(output) != "out.fits") continue;
        for (const std::string &card : details.fits.cards) {
            const auto &kept = resultDetails.fits.cards;
            // Each card must begin exactly one kept card, so a card padded after its text still
            // matches while a duplicate fails.
            EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [&](const std::string &k) { return k.rfind(card, 0) == 0; }), 1)
                << card;
        }
    }
}

TEST_F(VexoliteCli, JpegComesBackClose) {
    hostkit::Document doc = hostkit::MakeDocument(plugInModeRGBColor, 64, 48, false);
    // Each pixel's three bytes share one value between 40 and 103.
    for (size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = uint8_t(40 + (i / 3) % 64);
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("in.jpg"), doc, error)) << error;
    // Reading the JPEG back makes the reference the decoded values, so only the second encoding's
    // changes are measured.
    ASSERT_TRUE(ReadImageFile(PathOf("in.jpg"), doc, error)) << error;
    // No --set here, so the filter runs with its default settings.
    const CommandResult run = RunCommand(Vexolite() + " apply " + PathOf("in.jpg") + " -o " + PathOf("out.jpeg"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    hostkit::Document result;
    ASSERT_TRUE(ReadImageFile(PathOf("out.jpeg"), result, error)) << error;
    ASSERT_EQ(result.pixels.size(), doc.pixels.size());
    // Every byte may differ from the reference by at most 4.
    for (size_t i = 0; i < doc.pixels.size(); ++i) ASSERT_NEAR(result.pixels[i], doc.pixels[i], 4) << i;
}

// Pixels outside the filter rectangle and outside the mask's selection are the input's, byte for byte.
TEST_F(VexoliteCli, MaskAndRectangleLeaveTheRestUntouched) {
    const hostkit::Document image = testing_support::PatternDocument(plugInModeRGB48, 60, 40, false, false, 9);
    hostkit::Document mask = hostkit::MakeDocument(plugInModeGrayScale, 60, 40, false);
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 50; ++x) mask.pixels[size_t(y) * 60 + size_t(x)] = 255;
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("in.tif"), image, error)) << error;
    ASSERT_TRUE(WriteImageFile(PathOf("mask.png"), mask, error)) << error;

    // --rect takes X,Y,W,H: 5,6,20,10 allows x 5 to 24 and y 6 to 15, hence right 25 and bottom
    // 16; with mask and rectangle together only their overlap may change, x 20 to 29 and y 10 to
    // 19.
    const struct {
        std::string options;
        int left, top, right, bottom;  // the only area allowed to change
    } kCases[] = {{"--rect 5,6,20,10", 5, 6, 25, 16}, {"--mask " + PathOf("mask.png"), 20, 10, 50, 30},
                  {"--mask " + PathOf("mask.png") + " --rect 0,0,30,20", 20, 10, 30, 20}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.options);
        const CommandResult run = RunCommand(Vexolite() + " apply " + PathOf("in.tif") + " -o " + PathOf("out.tif") + " " + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        hostkit::Document result;
        ASSERT_TRUE(ReadImageFile(PathOf("out.tif"), result, error)) << error;
        ASSERT_EQ(result.pixels.size(), image.pixels.size());
        // RGB at 16 bits: three samples of 2 bytes per pixel.
        const size_t pixelBytes = 6;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                // Pixels inside the allowed area are not compared; the filter may or may not
                // change them.
                if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) continue;
                const size_t at = (size_t(y) * 60 + size_t(x)) * pixelBytes;
                ASSERT_EQ(std::memcmp(&result.pixels[at], &image.pixels[at], pixelBytes), 0) << x << "," << y;
            }
    }

    // A gray mask whose size differs from the image's must be refused.
    hostkit::Document small = hostkit::MakeDocument(plugInModeGrayScale, 10, 10, false);
    ASSERT_TRUE(WriteImageFile(PathOf("small.png"), small, error)) << error;
    const struct {
        std::string options;
        int exitCode;
        std::string says;
    } kRefusals[] = {
        {"--mask " + PathOf("small.png"), 1, "the mask is 10 x 10 pixels, the image 60 x 40"},
        {"--mask " + PathOf("in.tif"), 1, "the mask must be a gray image"},
        {"--rect 50,30,20,20", 1, "reaches outside the 60 x 40 image"},
        {"--rect 1,2,3", 2, "--rect needs X,Y,W,H"},
        {"--rect 1,2,0,4", 2, "--rect needs X,Y,W,H"},
    };
    // 50,30,20,20 reaches x 70 and y 50, past the 60 x 40 image; a zero width is a usage error
    // like a missing value, so it exits with 2 rather than 1.
    for (const auto &c : kRefusals) {
        SCOPED_TRACE(c.options);
        // Removed first, so the existence check reflects this run alone.
        fs::remove(PathOf("out.tif"));
        const CommandResult run = RunCommand(Vexolite() + " apply " + PathOf("in.tif") + " -o " + PathOf("out.tif") + " " + c.options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Each refusal fits on exactly one line of output.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(fs::exists(PathOf("out.tif")));
    }
}

TEST_F(VexoliteCli, BatchGoesPastABadFileAndSaysWhichFailed) {
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("a.fits"), testing_support::PatternDocument(plugInModeRGB48, 20, 10, false, false, 1), error));
    ASSERT_TRUE(WriteImageFile(PathOf("c.png"), testing_support::PatternDocument(plugInModeGrayScale, 20, 10, false, false, 2), error));
    std::FILE *bad = std::fopen(PathOf("b.fits").c_str(), "wb");
    // Looks like the first card of a FITS header but holds nothing else, so it cannot be read.
    std::fputs("SIMPLE  =                    T / but nothing after it", bad);
    std::fclose(bad);

    const std::string inputs = PathOf("a.fits") + " " + PathOf("b.fits") + " " + PathOf("c.png");
    // The trailing slash names a folder not yet made; the outputs keep their input names inside
    // it.
    const CommandResult run = RunCommand(Vexolite() + " apply " + inputs + " -o " + PathOf("out/"));
    // One failure among three inputs gives exit code 1, while the other two are still written.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(fs::exists(PathOf("out/a.fits")));
    EXPECT_TRUE(fs::exists(PathOf("out/c.png")));
    EXPECT_FALSE(fs::exists(PathOf("out/b.fits")));
    EXPECT_NE(run.output.find("vexolite: " + PathOf("b.fits") + ": "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 of 3 files failed: " + PathOf("b.fits")), std::string::npos) << run.output;
    // Exactly the two good outputs, nothing for the failed input.
    EXPECT_EQ(std::distance(fs::directory_iterator(PathOf("out")), fs::directory_iterator()), 2);

    // Quiet and all good: nothing at all; exit 0.
    const CommandResult quiet = RunCommand(Vexolite() + " apply -q " + PathOf("a.fits") + " " + PathOf("c.png") + " -o " + PathOf("out"));
    // This run names the same existing folder without a trailing slash.
    EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "");

    const struct {
        std::string arguments;
        std::string says;
    } kUsage[] = {
        {inputs + " -o " + PathOf("nofolder"), "-o must name a folder"},
        {PathOf("a.fits") + " " + PathOf("out/a.fits") + " -o " + PathOf("out/"), "would replace the input"},
    };
    for (const auto &c : kUsage) {
        SCOPED_TRACE(c.arguments);
        // With several inputs -o must name a folder, and an output that would land on an input is
        // refused; both are usage errors with exit 2.
        const CommandResult refused = RunCommand(Vexolite() + " apply " + c.arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_NE(refused.output.find(c.says), std::string::npos) << refused.output;
    }
}

TEST_F(VexoliteCli, TooLargeForTheFilterIsRefusedBeforeItRuns) {
    // 40000 pixels wide: readable, but wider than the filter's 32767.
    hostkit::Document wide = hostkit::MakeDocument(plugInModeGrayScale, 40000, 2, false);
    std::string error;
    // FITS stores the 40000-pixel width, so reading succeeds and the refusal comes from the size
    // check before filtering.
    ASSERT_TRUE(WriteImageFile(PathOf("wide.fits"), wide, error)) << error;
    const CommandResult run = RunCommand(Vexolite() + " apply " + PathOf("wide.fits") + " -o " + PathOf("out.fits"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("too large for the filter (40000 x 2 pixels; at most 32767 per side)"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(PathOf("out.fits")));
}

TEST_F(VexoliteCli, HelpVersionAndQuiet) {
    const CommandResult version = RunCommand(Vexolite() + " --version");
    EXPECT_EQ(version.exitCode, 0);
    // rfind at position 0 checks that the output begins with "vexolite ".
    EXPECT_EQ(version.output.rfind("vexolite ", 0), 0u) << version.output;
    for (const char *help : {" --help", " apply --help", " apply -h"}) {
        const CommandResult run = RunCommand(Vexolite() + help);
        EXPECT_EQ(run.exitCode, 0) << help;
        EXPECT_NE(run.output.find("Usage: vexolite"), std::string::npos) << run.output;
    }
    // Only the apply help is expected to list the mask option.
    EXPECT_NE(RunCommand(Vexolite() + " apply --help").output.find("--mask FILE"), std::string::npos);

    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("in.png"), hostkit::MakeDocument(plugInModeRGBColor, 8, 8, false), error));
    // --quiet is the long form of -q; a successful run then prints nothing.
    const CommandResult quiet = RunCommand(Vexolite() + " apply --quiet " + PathOf("in.png") + " -o " + PathOf("out.png"));
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.output, "");
}

TEST_F(VexoliteCli, RunsOnTheBundledSample) {
    // The sample ships with the sources; the test only checks that a real image runs through and
    // yields a file.
    const std::string sample = std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif";
    const CommandResult run = RunCommand(Vexolite() + " apply " + sample + " -o " + PathOf("sample.tif"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::exists(PathOf("sample.tif")));
}

}  // namespace

namespace {

// A FITS frame and the same frame as 16-bit TIFF come out of the filter with the same pixels,
// for a mono frame and an RGB cube, and the effects really changed them.
TEST_F(VexoliteCli, FitsFramesGetTheSameEffectsAsTiff) {
    for (const bool gray : {true, false}) {
        SCOPED_TRACE(gray ? "mono frame" : "RGB cube");
        const std::string field = PathOf("field.tif");
        // The generator's path is quoted for the shell; it draws a 320 x 200 field with 60 stars,
        // and --gray gives the mono frame.
        const CommandResult made = RunCommand(std::string("'") + VEXOLITE_STARFIELD_PATH + "' " + field +
                                              " --width 320 --height 200 --stars 60 --seed 9" +
                                              (gray ? " --gray" : ""));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        hostkit::Document frame;
        std::string error;
        ASSERT_TRUE(ReadImageFile(field, frame, error)) << error;
        // The FITS copy is written from the decoded TIFF, so both inputs hold the same pixels.
        ASSERT_TRUE(WriteImageFile(PathOf("field.fits"), frame, error)) << error;

        // Settings strong enough for the filter to paint visible effects.
        const std::string settings = " --set quantity=100 --set length=40";
        // Both inputs go through the program with the same settings, and each output is named
        // after its input.
        for (const char *input : {"field.tif", "field.fits"}) {
            const CommandResult run = RunCommand(Vexolite() + " apply " + PathOf(input) + " -o " +
                                                 PathOf(std::string("out-") + input) + settings);
            ASSERT_EQ(run.exitCode, 0) << run.output;
        }
        hostkit::Document fromTiff, fromFits;
        ASSERT_TRUE(ReadImageFile(PathOf("out-field.tif"), fromTiff, error)) << error;
        ASSERT_TRUE(ReadImageFile(PathOf("out-field.fits"), fromFits, error)) << error;
        EXPECT_EQ(fromFits.imageMode, frame.imageMode);
        // The TIFF output must differ from its input, showing that effects were applied, and the
        // FITS output must match it byte for byte.
        EXPECT_NE(fromTiff.pixels, frame.pixels) << "the filter painted nothing";
        EXPECT_EQ(fromFits.pixels, fromTiff.pixels);
    }
}

}  // namespace
