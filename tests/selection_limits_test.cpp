// A selection limits the whole image's result: the run with --rect or --mask equals the plain
// run inside the selection (blended by a mask's grey) and the input outside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"
#include "scratch_folder_test.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::CommandResult;

CommandResult RunCommand(const std::string &command) { return testing_support::RunCommand(command + " 2>&1"); }

class SelectionLimits : public testing_support::ScratchFolderTest {
protected:
    // Runs the CLI's apply command on the input, writes to the named file in the scratch folder,
    // then reads that file back. Failures are recorded with EXPECT, not ASSERT, so a failed run
    // still returns a document, and the callers' size checks then stop the test.
    hostkit::Document Apply(const std::string &input, const std::string &output, const std::string &options) {
        const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " apply " + input + " -o " +
                                             PathOf(output) + " " + options);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        hostkit::Document result;
        std::string error;
        EXPECT_TRUE(ReadImageFile(PathOf(output), result, error)) << error;
        return result;
    }

};

// Sample `index` of a document as a number (16-bit or float documents).
double SampleAt(const hostkit::Document &document, size_t index) {
    // Only two sample widths are handled: 2 bytes are read as uint16, and any other width as a
    // 4-byte float. The index counts samples, not bytes.
    if (document.bytesPerSample == 2) {
        uint16_t value;
        std::memcpy(&value, document.pixels.data() + index * 2, 2);
        return value;
    }
    float value;
    std::memcpy(&value, document.pixels.data() + index * 4, 4);
    return value;
}

// A mask with every weight: 0 in its left quarter, a ramp in the middle half, 255 to the right.
hostkit::Document RampMask(int32_t width, int32_t height) {
    hostkit::Document mask = hostkit::MakeDocument(plugInModeGrayScale, width, height, false);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // For a width of 600: x below 150 gives t 0, x of 450 or more gives 1, and x 300 gives
            // (300 - 150) / 300 = 0.5, stored as lround(127.5) = 128.
            const double t = std::clamp((double(x) - width / 4.0) / (width / 2.0), 0.0, 1.0);
            mask.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::lround(t * 255.0));
        }
    return mask;
}

struct FrameCase {
    const char *name;
    std::string file;
};

// Every sample equals the input's outside the selection and the whole run's blended by the
// weight inside it (to within the rounding of one blend).
void ExpectLimited(const hostkit::Document &input, const hostkit::Document &whole, const hostkit::Document &limited,
                   const std::function<double(int32_t, int32_t)> &weightAt) {
    ASSERT_EQ(limited.pixels.size(), input.pixels.size());
    ASSERT_EQ(whole.pixels.size(), input.pixels.size());
    // Samples are interleaved per pixel, so the flat index is (y * width + x) * planes + p.
    const size_t planes = size_t(input.planes());
    size_t changed = 0, mismatches = 0;
    for (int32_t y = 0; y < input.height; ++y)
        for (int32_t x = 0; x < input.width; ++x) {
            const double w = weightAt(x, y);
            for (size_t p = 0; p < planes; ++p) {
                const size_t at = (size_t(y) * size_t(input.width) + size_t(x)) * planes + p;
                const double in = SampleAt(input, at), all = SampleAt(whole, at), got = SampleAt(limited, at);
                // A linear blend from the input to the whole run: weight 0 gives the input, 1
                // gives the whole run, and 0.5 their midpoint.
                const double expected = in + (all - in) * w;
                // 16-bit results must match exactly where the weight is 0 or 1, and a partial
                // weight allows half a code for the rounding of the blend. Float samples get a
                // relative tolerance of 1e-6, or 1e-6 absolute below 1.
                const double tolerance = input.bytesPerSample == 2 ? (w > 0 && w < 1 ? 0.5 : 0)
                                                                   : 1e-6 * std::max(1.0, std::fabs(expected));
                // Only the first five mismatches are printed, but every one is counted.
                if (std::fabs(got - expected) > tolerance && ++mismatches <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << " plane " << p << ": " << got << ", expected "
                                  << expected << " (input " << in << ", whole run " << all << ", weight " << w << ")";
                // Counts the samples where the selection could show the effect. Without any, a
                // result equal to the input would pass without proving anything.
                if (w > 0 && all != in) ++changed;
            }
        }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(changed, 0u) << "the selection holds no effect: the test shows nothing";
}

TEST_F(SelectionLimits, RectangleAndMaskLimitTheWholeImageResult) {
    // Makes a 600 by 400 grey float FITS frame with 120 stars and a fixed seed, so each run sees
    // the same pixels.
    const CommandResult made = RunCommand(std::string(VEXOLITE_STARFIELD_PATH) + " " + PathOf("linear.fits") +
                                          " --width 600 --height 400 --stars 120 --seed 11 --gray --float-counts");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const FrameCase frames[] = {
        {"stretched 16-bit RGB photograph", std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif"},
        {"noisy linear float frame in counts", PathOf("linear.fits")},
    };
    for (const FrameCase &frame : frames) {
        SCOPED_TRACE(frame.name);
        const std::string extension = fs::path(frame.file).extension().string();
        hostkit::Document input;
        std::string error;
        ASSERT_TRUE(ReadImageFile(frame.file, input, error)) << error;
        const hostkit::Document whole = Apply(frame.file, "whole" + extension, "");

        // A rectangle over the frame's middle, and a small one of background sky.
        const int32_t w = input.width, h = input.height;
        // The first rectangle covers the middle quarter of the area. The second is 10 by 10 at (7,
        // 9), and its width of exactly 10 is what the branch below uses to tell the two apart.
        const struct { int32_t x, y, width, height; } rects[] = {{w / 4, h / 4, w / 2, h / 2}, {7, 9, 10, 10}};
        for (const auto &r : rects) {
            const std::string option = "--rect " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                                       std::to_string(r.width) + "," + std::to_string(r.height);
            SCOPED_TRACE(option);
            const hostkit::Document limited = Apply(frame.file, "rect" + extension, option);
            const auto weight = [&](int32_t x, int32_t y) {
                return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height ? 1.0 : 0.0;
            };
            // Only the middle rectangle goes through ExpectLimited. The sky rectangle may hold no
            // change at all, which ExpectLimited's changed check would reject, so it is compared
            // sample by sample: inside it must equal the whole run exactly, and outside it the
            // input.
            if (r.width > 10) {
                ExpectLimited(input, whole, limited, weight);
                continue;
            }
            // Background sky: whatever effect reaches it is the whole run's, nothing more.
            ASSERT_EQ(limited.pixels.size(), input.pixels.size());
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (size_t p = 0; p < size_t(input.planes()); ++p) {
                        const size_t at = (size_t(y) * size_t(w) + size_t(x)) * size_t(input.planes()) + p;
                        ASSERT_EQ(SampleAt(limited, at), SampleAt(weight(x, y) > 0 ? whole : input, at))
                            << x << "," << y;
                    }
        }

        // The mask is written as PNG for the CLI and built again in memory for the check. Because
        // PNG is lossless, both hold the same 8-bit weights.
        ASSERT_TRUE(WriteImageFile(PathOf("mask.png"), RampMask(w, h), error)) << error;
        const hostkit::Document masked = Apply(frame.file, "mask" + extension, "--mask " + PathOf("mask.png"));
        const hostkit::Document mask = RampMask(w, h);
        ExpectLimited(input, whole, masked, [&](int32_t x, int32_t y) {
            // Each 8-bit mask value becomes a weight from 0 to 1. For example, 128 gives about
            // 0.502.
            return mask.pixels[size_t(y) * size_t(w) + size_t(x)] / 255.0;
        });
    }
}

}  // namespace
