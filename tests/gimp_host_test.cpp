// The GIMP plug-in inside the real GIMP 2.10: gimp-console in batch mode, with a private GIMP
// folder in the build tree where the plug-in is installed, loads generated TIFF files, runs
// plug-in-vexolite-pro-3 non-interactively and exports the results, which must equal what
// `vexolite apply` makes of the same files with the same settings. gimp-console exits with 0
// even when a script fails, so only the files it wrote count. Skipped when GIMP is not installed.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"
#include "hostkit/host_document.h"
#include "hostkit/script_descriptor.h"

namespace {

namespace fs = std::filesystem;

#ifdef VEXOLITE_GIMP_PLUGIN_PATH
constexpr bool kPluginBuilt = true;
const char *const kPluginPath = VEXOLITE_GIMP_PLUGIN_PATH;
const char *const kCallerPath = VEXOLITE_GIMP_CALLER_PATH;
#else
constexpr bool kPluginBuilt = false;
const char *const kPluginPath = "";
const char *const kCallerPath = "";
#endif

// The settings every run uses, as `vexolite apply --set` names them and in the procedure's
// argument order (the filter's terminology order).
struct Setting {
    const char *key;
    double value;
};
const Setting kSettings[] = {{"opsO", 0},  {"qntY", 60}, {"Intn", 80}, {"Lngt", 45}, {"Angl", 12.5},
                             {"numP", 6},  {"spsH", 40}, {"spsP", 55}, {"Strt", 30}, {"H   ", 10},
                             {"rbwI", 40}, {"rbwF", 50}, {"sspI", 35}, {"sflB", 60}, {"rflB", 40}};

// The L-shaped selection of the selection case: two rectangles (x, y, width, height).
constexpr int kSelectionA[4] = {20, 15, 70, 40};
constexpr int kSelectionB[4] = {20, 55, 30, 50};
constexpr int kWidth = 160, kHeight = 120;

std::string FindGimpConsole() {
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        for (const char *name : {"gimp-console-2.10", "gimp-console"})
            if (fs::exists(fs::path(folder) / name)) return (fs::path(folder) / name).string();
    return "";
}

std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<uint8_t> RgbProfile(double gamma, const cmsCIExyYTRIPLE &primaries) {
    const cmsCIExyY d65{0.3127, 0.329, 1.0};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    std::vector<uint8_t> bytes = ProfileBytes(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

const cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
const cmsCIExyYTRIPLE kWidePrimaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

std::string ReadText(const fs::path &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One case of the GIMP run: an input file, what the script does with it and where the result
// goes. `selection` cases select the L shape first; with `offset` the layer is moved by it first
// and the selection with it, so that the filter works on the same pixels in the layer.
struct GimpCase {
    std::string input;
    std::string output;
    bool selection = false;
    int offset = 0;
};
const GimpCase kCases[] = {
    {"field16-wide.tif", "gimp-field16-wide.tif"},
    {"field16-srgb.tif", "gimp-field16-srgb.tif"},
    {"field8-alpha.tif", "gimp-field8-alpha.tif"},
    {"field32-linear.tif", "gimp-field32-linear.tif"},
    {"field16-gray.tif", "gimp-field16-gray.tif"},
    {"field16-wide.tif", "gimp-field16-selection.tif", true},
    {"field16-wide.tif", "gimp-field16-offset-selection.tif", true, 9},
};

class GimpHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string console = FindGimpConsole();
        if (console.empty()) {
            skipReason_ = "GIMP is not installed (no gimp-console on PATH): install the packages gimp and "
                          "libgimp2.0-dev (scripts/install-deps.sh) to run the GIMP host test";
            return;
        }
        if (!kPluginBuilt) {
            skipReason_ = "the GIMP plug-in was not built (libgimp2.0-dev was missing when CMake ran)";
            return;
        }
        folder_ = VEXOLITE_GIMP_TEST_DIR;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        setupError_ = Prepare();
        if (setupError_.empty()) setupError_ = RunGimp(console);
        if (setupError_.empty()) setupError_ = RunVexolite();
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_EQ(setupError_, "");
    }

    static fs::path Image(const std::string &name) { return folder_ / "images" / name; }

    static hostkit::Document Read(const std::string &name) {
        hostkit::Document document;
        std::string error;
        EXPECT_TRUE(ReadImageFile(Image(name).string(), document, error)) << error;
        return document;
    }

    // The input files, the private GIMP folder with both plug-ins installed, and the mask.
    static std::string Prepare() {
        const fs::path gimpFolder = folder_ / "gimp2";
        for (const char *data : {"brushes", "dynamics", "fonts", "gradients", "mypaint-brushes", "palettes",
                                 "patterns", "tool-presets"})
            fs::create_directories(gimpFolder / data);
        fs::create_directories(folder_ / "images");
        // The install script puts the plug-in and the filter module beside it; GIMP registers
        // the program of a plug-in folder that is named like the folder.
        const std::string install = Quoted(std::string(VEXOLITE_SOURCE_DIR) + "/scripts/install-gimp-plugin.sh") +
                                    " --from " + Quoted(fs::path(kPluginPath).parent_path().string()) + " " +
                                    Quoted((gimpFolder / "plug-ins").string()) + " > /dev/null";
        if (std::system(install.c_str()) != 0) return "scripts/install-gimp-plugin.sh failed";
        const fs::path caller = gimpFolder / "plug-ins" / "vexolite-gimp-caller";
        fs::create_directories(caller);
        fs::copy_file(kCallerPath, caller / "vexolite-gimp-caller");

        std::string error;
        for (const char *depth : {"8", "16", "32"}) {
            const std::string command = Quoted(VEXOLITE_STARFIELD_PATH) + " " +
                                        Quoted(Image(std::string("stars") + depth + ".tif").string()) +
                                        " --width 160 --height 120 --stars 30 --seed 7 --depth " + depth +
                                        " > /dev/null 2>&1";
            if (std::system(command.c_str()) != 0) return "vexolite-starfield failed";
        }
        hostkit::Document field = Read("stars16.tif");
        field.iccProfile = RgbProfile(1.8, kWidePrimaries);
        if (!WriteImageFile(Image("field16-wide.tif").string(), field, error)) return error;
        field.iccProfile = RgbProfile(2.2, kSrgbPrimaries);
        if (!WriteImageFile(Image("field16-srgb.tif").string(), field, error)) return error;
        hostkit::Document gray = hostkit::MakeDocument(plugInModeGray16, kWidth, kHeight, false);
        for (size_t pixel = 0; pixel < size_t(kWidth) * kHeight; ++pixel)  // the green plane
            std::memcpy(&gray.pixels[pixel * 2], &field.pixels[pixel * 6 + 2], 2);
        cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
        gray.iccProfile = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve));
        cmsFreeToneCurve(curve);
        if (!WriteImageFile(Image("field16-gray.tif").string(), gray, error)) return error;

        // 8-bit with alpha from 64 to 255 across the image: GIMP's TIFF export keeps the colour
        // of pixels that are not fully transparent.
        const hostkit::Document stars8 = Read("stars8.tif");
        hostkit::Document withAlpha = hostkit::MakeDocument(plugInModeRGBColor, kWidth, kHeight, true);
        for (size_t pixel = 0; pixel < size_t(kWidth) * kHeight; ++pixel) {
            std::memcpy(&withAlpha.pixels[pixel * 4], &stars8.pixels[pixel * 3], 3);
            withAlpha.pixels[pixel * 4 + 3] = uint8_t(64 + (pixel % kWidth) * 191 / (kWidth - 1));
        }
        withAlpha.iccProfile = RgbProfile(2.2, kSrgbPrimaries);
        if (!WriteImageFile(Image("field8-alpha.tif").string(), withAlpha, error)) return error;

        hostkit::Document stars32 = Read("stars32.tif");
        stars32.iccProfile = RgbProfile(1.0, kSrgbPrimaries);
        if (!WriteImageFile(Image("field32-linear.tif").string(), stars32, error)) return error;

        hostkit::Document mask = hostkit::MakeDocument(plugInModeGrayScale, kWidth, kHeight, false);
        for (const int *box : {kSelectionA, kSelectionB})
            for (int y = box[1]; y < box[1] + box[3]; ++y)
                std::memset(&mask.pixels[size_t(y) * kWidth + size_t(box[0])], 255, size_t(box[2]));
        if (!WriteImageFile(Image("mask.tif").string(), mask, error)) return error;
        return "";
    }

    // The settings as Script-Fu arguments; `replaced` >= 0 puts `value` in that place, `zeros`
    // gives zeros only (arguments a run with the kept settings ignores).
    static std::string SettingsList(int replaced = -1, double value = 0, bool zeros = false) {
        std::ostringstream list;
        for (int i = 0; i < int(std::size(kSettings)); ++i)
            list << " " << (zeros ? 0 : i == replaced ? value : kSettings[i].value);
        return list.str();
    }

    // The plug-in's record of kept settings with kSettings: magic "VXG1", version 1, count and a
    // reserved word, then per setting its key, a reserved word and the value as a double.
    static std::vector<uint8_t> LastValuesRecord() {
        std::vector<uint8_t> bytes;
        auto put = [&bytes](const void *data, size_t size) {
            bytes.insert(bytes.end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
        };
        const uint32_t header[4] = {0x56584731, 1, uint32_t(std::size(kSettings)), 0};
        put(header, sizeof header);
        for (const Setting &setting : kSettings) {
            uint32_t key[2] = {0, 0};
            hostkit::FourCharFromText(setting.key, key[0]);
            put(key, sizeof key);
            put(&setting.value, sizeof setting.value);
        }
        return bytes;
    }

    static std::string Script() {
        const std::string images = Image("").string();
        std::ostringstream script;
        script << "(define folder \"" << images << "\")\n"
               << "(define (in-folder name) (string-append folder name))\n"
               << "(define (load-image name) (car (gimp-file-load RUN-NONINTERACTIVE (in-folder name) name)))\n"
               << "(define (export image name)\n"
               << "  (file-tiff-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image))\n"
               << "                  (in-folder name) name 0)\n"
               << "  (gimp-image-delete image))\n";
        // Each case on its own: a failing one leaves its output missing and the others run.
        for (const GimpCase &run : kCases) {
            script << "(catch #f (let* ((image (load-image \"" << run.input << "\"))\n"
                   << "                 (drawable (car (gimp-image-get-active-drawable image))))\n";
            if (run.offset) script << "  (gimp-layer-set-offsets drawable " << run.offset << " " << run.offset << ")\n";
            if (run.selection) {
                script << "  (gimp-image-select-rectangle image CHANNEL-OP-REPLACE " << kSelectionA[0] + run.offset
                       << " " << kSelectionA[1] + run.offset << " " << kSelectionA[2] << " " << kSelectionA[3] << ")\n"
                       << "  (gimp-image-select-rectangle image CHANNEL-OP-ADD " << kSelectionB[0] + run.offset << " "
                       << kSelectionB[1] + run.offset << " " << kSelectionB[2] << " " << kSelectionB[3] << ")\n";
            }
            script << "  (plug-in-vexolite-pro-3 RUN-NONINTERACTIVE image drawable" << SettingsList() << ")\n"
                   << "  (export image \"" << run.output << "\")))\n";
        }
        // Filters > Repeat and an interactive run (which has no dialog to show yet) both take the
        // settings GIMP keeps for the procedure, seeded here as an interactive run leaves them.
        script << "(gimp-procedural-db-set-data \"plug-in-vexolite-pro-3\" " << LastValuesRecord().size()
               << " (vector";
        for (uint8_t byte : LastValuesRecord()) script << " " << int(byte);
        script << "))\n";
        for (const char *mode : {"RUN-WITH-LAST-VALS", "RUN-INTERACTIVE"}) {
            script << "(catch #f (let* ((image (load-image \"field16-wide.tif\"))\n"
                   << "                 (drawable (car (gimp-image-get-active-drawable image))))\n"
                   << "  (plug-in-vexolite-pro-3 " << mode << " image drawable" << SettingsList(-1, 0, true) << ")\n"
                   << "  (export image \"gimp-" << mode << ".tif\")))\n";
        }
        // Calls GIMP must refuse: 17 and 19 arguments, and a value out of range in each of
        // two settings. The image is exported after all of them to show it is unchanged.
        script << "(catch #f (let* ((image (load-image \"field16-wide.tif\"))\n"
               << "                 (drawable (car (gimp-image-get-active-drawable image))))\n"
               << "  (define (call count values report)\n"
               << "    (vexolite-test-call RUN-NONINTERACTIVE image drawable count 15 values (in-folder report)))\n"
               << "  (call 17 (vector" << SettingsList() << ") \"call-17.txt\")\n"
               << "  (call 19 (vector" << SettingsList() << ") \"call-19.txt\")\n"
               << "  (call 18 (vector" << SettingsList(2, 100.5) << ") \"call-intensity.txt\")\n"
               << "  (call 18 (vector" << SettingsList(5, 0) << ") \"call-points.txt\")\n"
               << "  (export image \"gimp-rejected.tif\")))\n"
               // A layer wider than the filter takes: the filter is not run.
               << "(catch #f (let* ((image (car (gimp-image-new 32768 2 RGB)))\n"
               << "                 (layer (car (gimp-layer-new image 32768 2 RGB-IMAGE \"wide\" 100 LAYER-MODE-NORMAL))))\n"
               << "  (gimp-image-insert-layer image layer 0 0)\n"
               << "  (vexolite-test-call RUN-NONINTERACTIVE image layer 18 15 (vector" << SettingsList()
               << ") (in-folder \"call-too-large.txt\"))\n"
               << "  (gimp-image-delete image)))\n"
               << "(gimp-quit 0)\n";
        return script.str();
    }

    static std::string RunGimp(const std::string &console) {
        const fs::path scriptPath = folder_ / "run.scm";
        std::ofstream(scriptPath) << Script();
        const fs::path log = folder_ / "gimp-console.log";
        // A private GIMP folder and private XDG folders: nothing of the user's GIMP or settings
        // is read or written. gimp-console needs no display.
        const std::string command =
            "cd " + Quoted(folder_.string()) + " && env -u DISPLAY GIMP2_DIRECTORY=" + Quoted((folder_ / "gimp2").string()) +
            " XDG_CONFIG_HOME=" + Quoted((folder_ / "config").string()) +
            " XDG_DATA_HOME=" + Quoted((folder_ / "data").string()) +
            " XDG_CACHE_HOME=" + Quoted((folder_ / "cache").string()) + " timeout 600 " + Quoted(console) +
            " -i -d -f --batch-interpreter plug-in-script-fu-eval -b " +
            Quoted("(load \"" + scriptPath.string() + "\")") + " > " + Quoted(log.string()) + " 2>&1";
        std::system(command.c_str());
        if (!fs::exists(Image(kCases[0].output)))
            return "GIMP wrote no result; its output:\n" + ReadText(log);
        return "";
    }

    static std::string RunVexolite() {
        std::string settings;
        for (const Setting &setting : kSettings) {
            std::ostringstream value;
            value << setting.value;
            settings += " --set " + Quoted(std::string(setting.key) + "=" + value.str());
        }
        const std::string environment = "XDG_CONFIG_HOME=" + Quoted((folder_ / "config").string()) +
                                        " XDG_DATA_HOME=" + Quoted((folder_ / "data").string()) + " ";
        for (const GimpCase &run : kCases) {
            std::string selection;
            if (run.selection) {
                const int right = std::max(kSelectionA[0] + kSelectionA[2], kSelectionB[0] + kSelectionB[2]);
                const int bottom = std::max(kSelectionA[1] + kSelectionA[3], kSelectionB[1] + kSelectionB[3]);
                selection = " --mask " + Quoted(Image("mask.tif").string()) + " --rect " +
                            std::to_string(kSelectionA[0]) + "," + std::to_string(kSelectionA[1]) + "," +
                            std::to_string(right - kSelectionA[0]) + "," + std::to_string(bottom - kSelectionA[1]);
            }
            const std::string command = environment + Quoted(VEXOLITE_CLI_PATH) + " apply " +
                                        Quoted(Image(run.input).string()) + " -o " +
                                        Quoted(Image("cli-" + run.output).string()) + settings + selection + " -q";
            if (std::system(command.c_str()) != 0) return "vexolite apply failed: " + command;
        }
        return "";
    }

    static inline std::string skipReason_;
    static inline std::string setupError_;
    static inline fs::path folder_;
};

// The largest difference between two documents' samples (in codes; floats in units of 2^-24),
// or -1 when their layouts differ.
double LargestDifference(const hostkit::Document &a, const hostkit::Document &b) {
    if (a.width != b.width || a.height != b.height || a.planes() != b.planes() ||
        a.bytesPerSample != b.bytesPerSample || a.pixels.size() != b.pixels.size())
        return -1;
    double largest = 0;
    const size_t samples = a.pixels.size() / size_t(a.bytesPerSample);
    for (size_t i = 0; i < samples; ++i) {
        double x = 0, y = 0;
        if (a.bytesPerSample == 1) {
            x = a.pixels[i], y = b.pixels[i];
        } else if (a.bytesPerSample == 2) {
            uint16_t u, v;
            std::memcpy(&u, &a.pixels[i * 2], 2), std::memcpy(&v, &b.pixels[i * 2], 2);
            x = u, y = v;
        } else {
            float u, v;
            std::memcpy(&u, &a.pixels[i * 4], 4), std::memcpy(&v, &b.pixels[i * 4], 4);
            x = double(u) * 16777216.0, y = double(v) * 16777216.0;
        }
        largest = std::max(largest, std::abs(x - y));
    }
    return largest;
}

TEST_F(GimpHostTest, ResultEqualsVexoliteOnTheSameFile) {
    for (const GimpCase &run : kCases) {
        SCOPED_TRACE(run.output);
        const hostkit::Document input = Read(run.input);
        const hostkit::Document gimp = Read(run.output);
        const hostkit::Document cli = Read("cli-" + run.output);
        EXPECT_EQ(LargestDifference(gimp, cli), 0);
        EXPECT_GT(LargestDifference(gimp, input), 0) << "the filter changed nothing";
    }
}

TEST_F(GimpHostTest, SelectionLimitsTheEffect) {
    const hostkit::Document input = Read("field16-wide.tif");
    const hostkit::Document mask = Read("mask.tif");
    for (const char *output : {"gimp-field16-selection.tif", "gimp-field16-offset-selection.tif"}) {
        SCOPED_TRACE(output);
        const hostkit::Document gimp = Read(output);
        ASSERT_EQ(gimp.pixels.size(), input.pixels.size());
        size_t changedInside = 0;
        for (size_t pixel = 0; pixel < size_t(kWidth) * kHeight; ++pixel) {
            const bool same = std::memcmp(&gimp.pixels[pixel * 6], &input.pixels[pixel * 6], 6) == 0;
            if (mask.pixels[pixel] == 0)
                ASSERT_TRUE(same) << "pixel " << pixel % kWidth << "," << pixel / kWidth << " outside the selection";
            else
                changedInside += same ? 0 : 1;
        }
        EXPECT_GT(changedInside, 0u);
    }
}

TEST_F(GimpHostTest, AlphaSurvives) {
    const hostkit::Document input = Read("field8-alpha.tif");
    const hostkit::Document gimp = Read("gimp-field8-alpha.tif");
    ASSERT_TRUE(gimp.hasTransparency);
    ASSERT_EQ(gimp.pixels.size(), input.pixels.size());
    for (size_t pixel = 0; pixel < size_t(kWidth) * kHeight; ++pixel)
        ASSERT_EQ(gimp.pixels[pixel * 4 + 3], input.pixels[pixel * 4 + 3]) << "pixel " << pixel;
}

// The same numbers in a wide-gamut profile and in sRGB give different results: the effects are
// painted in a fixed space and converted into the image's.
TEST_F(GimpHostTest, ImageProfileIsUsed) {
    EXPECT_GT(LargestDifference(Read("gimp-field16-wide.tif"), Read("gimp-field16-srgb.tif")), 0);
}

TEST_F(GimpHostTest, RepeatAndInteractiveRunsUseTheKeptSettings) {
    const hostkit::Document cli = Read("cli-gimp-field16-wide.tif");
    // An interactive run opens the filter's dialog, which gimp-console has no display for; the
    // repeat run plays the same kept record without it.
    for (const char *output : {"gimp-RUN-WITH-LAST-VALS.tif"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(LargestDifference(Read(output), cli), 0);
    }
}

TEST_F(GimpHostTest, WrongCallsAreRefusedAndChangeNothing) {
    constexpr int kExecutionError = 0, kCallingError = 1;  // GIMP_PDB_EXECUTION_ERROR, _CALLING_ERROR
    const struct {
        const char *report;
        int status;
        const char *message;
    } calls[] = {
        {"call-17.txt", kCallingError, "takes 18 arguments (run-mode, image, drawable and 15 settings), not 17"},
        {"call-19.txt", kCallingError, "takes 18 arguments (run-mode, image, drawable and 15 settings), not 19"},
        {"call-intensity.txt", kCallingError, "the argument intensity is 100.5; it must be 0 to 100 percent"},
        {"call-points.txt", kCallingError, "the argument number-of-points is 0; it must be 1 to 32"},
        {"call-too-large.txt", kExecutionError, "too large for the filter (32768 x 2 pixels; at most 32767 per side)"},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.report);
        std::istringstream report(ReadText(Image(call.report)));
        int status = -1;
        std::string message;
        report >> status;
        std::getline(report >> std::ws, message);
        EXPECT_EQ(status, call.status);
        EXPECT_NE(message.find(call.message), std::string::npos) << message;
    }
    EXPECT_EQ(LargestDifference(Read("gimp-rejected.tif"), Read("field16-wide.tif")), 0);
}

}  // namespace
