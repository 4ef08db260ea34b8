// Float frames in counts: read scaled to 0..1, filtered, and written back in counts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::CommandResult;
using testing_support::RunCommand;

float *Samples(hostkit::Document &doc) { return reinterpret_cast<float *>(doc.pixels.data()); }
size_t SampleCount(const hostkit::Document &doc) { return doc.pixels.size() / 4; }

std::string ReadText(const std::string &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class FloatCounts : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vexolite-counts-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        const std::string field = PathOf("field.fits");
        ASSERT_EQ(RunCommand(std::string(VEXOLITE_STARFIELD_PATH) + " " + field +
                             " --width 400 --height 300 --stars 80 --seed 4 --depth 32")
                      .exitCode,
                  0);
        std::string error;
        ASSERT_TRUE(ReadImageFile(field, unit_, error)) << error;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }

    // `vexolite stars` as CSV; what it says on standard error goes to `note`.
    std::string Stars(const std::string &file, std::string *note) const {
        const std::string notes = PathOf("note.txt");
        const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " stars " + PathOf(file) +
                                             " --format csv 2>" + notes);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        *note = ReadText(notes);
        return run.output;
    }

    fs::path folder_;
    hostkit::Document unit_;  // the generated frame, 0..1
};

// The frame multiplied into counts; whole numbers when `whole`.
hostkit::Document InCounts(hostkit::Document doc, double factor, bool whole) {
    for (size_t i = 0; i < SampleCount(doc); ++i) {
        const double v = Samples(doc)[i] * factor;
        Samples(doc)[i] = float(whole ? std::round(v) : v);
    }
    return doc;
}

// Applies the filter with the same settings to `input`, giving `output`.
void Apply(const std::string &input, const std::string &output) {
    const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " apply " + input + " -o " + output +
                                         " --set quantity=100 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(FloatCounts, CountsGiveTheStarsOfTheFrameScaledToOneAndComeBackInCounts) {
    struct Case {
        const char *name;
        double factor;
        bool whole;
        double divisor;
    } cases[] = {{"16-bit counts", 65535.0, true, 65536.0}, {"stack of counts", 1037.0, false, 2048.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hostkit::Document counts = InCounts(unit_, c.factor, c.whole);
        std::string error;
        ASSERT_TRUE(WriteImageFile(PathOf("counts.fits"), counts, error)) << error;
        {  // read and returned to counts, every sample comes back bit for bit, a NaN's too
            hostkit::Document withNan = counts;
            const uint32_t signalling = 0x7FA00001u;
            std::memcpy(&Samples(withNan)[7], &signalling, 4);
            ASSERT_TRUE(WriteImageFile(PathOf("nan.fits"), withNan, error)) << error;
            hostkit::Document read;
            ImageFileDetails details;
            ASSERT_TRUE(ReadImageFile(PathOf("nan.fits"), read, details, error)) << error;
            EXPECT_TRUE(read.pixels == withNan.pixels) << "the reader keeps the file's values";
            details.floatScaling = ScaleFloatCountsToUnit(read);
            EXPECT_EQ(details.floatScaling.divisor, c.divisor);
            ReturnFloatsToCounts(read, details.floatScaling);
            EXPECT_TRUE(read.pixels == withNan.pixels);
        }
        // The same data scaled to 0..1 by the file's divisor, as a user would have scaled them.
        hostkit::Document scaled = counts;
        for (size_t i = 0; i < SampleCount(scaled); ++i) Samples(scaled)[i] = float(Samples(scaled)[i] / c.divisor);
        ASSERT_TRUE(WriteImageFile(PathOf("scaled.fits"), scaled, error)) << error;

        std::string countsNote, scaledNote;
        const std::string fromCounts = Stars("counts.fits", &countsNote);
        const std::string fromScaled = Stars("scaled.fits", &scaledNote);
        EXPECT_GT(std::count(fromCounts.begin(), fromCounts.end(), '\n'), 5) << fromCounts;
        EXPECT_EQ(fromCounts, fromScaled);
        EXPECT_NE(countsNote.find("divided by " + std::to_string(int(c.divisor))), std::string::npos) << countsNote;
        EXPECT_EQ(countsNote.find('\n'), countsNote.size() - 1) << "one line: " << countsNote;
        EXPECT_EQ(scaledNote, "");

        // The result in counts is the result of the scaled frame, multiplied back bit for bit;
        // 16-bit counts stay within their own white, 65535.
        Apply(PathOf("counts.fits"), PathOf("out-counts.fits"));
        Apply(PathOf("scaled.fits"), PathOf("out-scaled.fits"));
        hostkit::Document outCounts, outScaled;
        ImageFileDetails details;
        ASSERT_TRUE(ReadImageFile(PathOf("out-counts.fits"), outCounts, details, error)) << error;
        ASSERT_TRUE(ReadImageFile(PathOf("out-scaled.fits"), outScaled, error)) << error;
        EXPECT_NE(outScaled.pixels, scaled.pixels) << "nothing painted";
        ASSERT_EQ(SampleCount(outCounts), SampleCount(outScaled));
        size_t mismatches = 0;
        const float white = c.whole ? 65535.0f : std::numeric_limits<float>::max();
        for (size_t i = 0; i < SampleCount(outCounts); ++i)
            mismatches += Samples(outCounts)[i] != std::min(white, float(Samples(outScaled)[i] * c.divisor));
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(FloatCounts, FramesInOneWithAFewHighlightsAboveOneStayAsTheyAre) {
    hostkit::Document hdr = unit_;
    for (size_t i = 0; i < 20; ++i) Samples(hdr)[i * 997] = 6.0f;
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("hdr.fits"), hdr, error)) << error;
    hostkit::Document read;
    ASSERT_TRUE(ReadImageFile(PathOf("hdr.fits"), read, error)) << error;
    EXPECT_EQ(ScaleFloatCountsToUnit(read).divisor, 1.0);
    EXPECT_TRUE(read.pixels == hdr.pixels);
}

}  // namespace

namespace {

// Floats near the top of their range: the scaling runs in double precision, nothing comes back
// infinite, and a frame that could not come back bit for bit is refused with a message.
TEST(FloatCountsExtremes, HugeFramesScaleBackExactlyOrAreRefused) {
    const struct {
        const char *name;
        float background, peak;
        bool refused;
    } cases[] = {
        {"robust maximum above 2^127", 1.0e38f, 3.0e38f, false},
        {"largest float beside a subnormal", 1.0e-44f, 3.4e38f, true},
        {"ordinary counts", 100.0f, 60000.5f, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hostkit::Document doc = hostkit::MakeDocument(plugInModeGray32, 64, 64, false);
        float *samples = Samples(doc);
        for (size_t i = 0; i < SampleCount(doc); ++i) samples[i] = i % 7 == 0 ? c.peak : c.background * float(1 + i % 3);
        const hostkit::Document original = doc;
        const FloatScaling scaling = ScaleFloatCountsToUnit(doc);
        EXPECT_EQ(!scaling.refusal.empty(), c.refused) << scaling.refusal;
        if (c.refused) {
            EXPECT_EQ(doc.pixels, original.pixels);  // left as they were
            EXPECT_NE(FloatScalingNote("frame.fits", scaling, true).find("refused"), std::string::npos);
            continue;
        }
        for (size_t i = 0; i < SampleCount(doc); ++i) ASSERT_TRUE(std::isfinite(samples[i]) && samples[i] <= 1.0f) << i;
        // Light the effects add at full scale stays finite when written back.
        samples[1] = 4.0f;
        ReturnFloatsToCounts(doc, scaling);
        EXPECT_TRUE(std::isfinite(samples[1]));
        std::memcpy(&samples[1], original.pixels.data() + 4, 4);
        EXPECT_EQ(doc.pixels, original.pixels);
    }
}

}  // namespace
