// vexolite against hostile input: files that declare more than they hold, settings outside their
// ranges, outputs that cannot be written, colour profiles that cannot be used. Real files, the
// real program and module.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "files/atomic_write.h"
#include "files/image_files.h"
#include "files/interrupts.h"
#include "files/memory_budget.h"
#include "hostkit/filter_abi.h"
#include "temp_environment.h"

namespace fs = std::filesystem;

namespace {

// Exit code -1 and empty output stand for a command that could not be started at all.
struct CommandResult {
    int exitCode;
    std::string output;  // stdout and stderr together
};

// Runs the command through the shell with stderr merged into stdout, so a test can search one text
// for any message the program printed, whichever stream it used.
CommandResult RunCommand(const std::string &command) {
    CommandResult result{-1, {}};
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    // fgets stops at a newline or after 511 characters, so a longer line arrives in several
    // pieces, appended in order.
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), int(buffer.size()), pipe)) result.output += buffer.data();
    const int status = pclose(pipe);
    // A child ended by a signal is reported as 128 plus the signal number, as shells do: SIGINT
    // (2) gives 130, which stays distinct from the program's own exit codes 0, 1, 2 and 5.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}


// Reads the whole file; a file that cannot be opened yields an empty vector, because both
// iterators are then at end of stream.
std::vector<uint8_t> Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file and writes the bytes as given.
void Store(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes most significant byte first, as PNG stores its integers; the four bytes from at onward
// must already exist.
void PutBig32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Sets a SHORT or LONG entry of the first IFD of a little-endian classic TIFF.
void PatchTiffTag(std::vector<uint8_t> &bytes, uint16_t tag, uint32_t value) {
    // TIFF files starting with "II" store integers low byte first, which these readers assume.
    auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // Bytes 4..7 of a classic TIFF header give the offset of the first IFD.
    const size_t ifd = u32(4);
    // The IFD starts with a 2-byte entry count, followed by 12-byte entries of tag, type, count
    // and value.
    for (size_t i = 0, count = u16(ifd); i < count; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) != tag) continue;
        // The value sits at byte 8 of the entry; a SHORT takes the low two bytes, so 32767 becomes
        // FF 7F, while anything else is written as four bytes.
        const int width = u16(entry + 2) == TIFF_SHORT ? 2 : 4;
        for (int b = 0; b < width; ++b) bytes[entry + 8 + size_t(b)] = uint8_t(value >> (8 * b));
        return;
    }
    // A missing tag fails the test, so a patch can never go silently unapplied.
    ADD_FAILURE() << "no tag " << tag;
}

// Each test gets its own temporary folder, so outputs, links and leftovers from one test are never
// seen by another.
class HostileInput : public ::testing::Test {
protected:
    std::string PathOf(const std::string &name) const { return folder_.path() + "/" + name; }
    static std::string Vexolite() { return VEXOLITE_CLI_PATH; }
    // Every run goes through the real program's apply command, not through library calls.
    CommandResult Apply(const std::string &arguments) const { return RunCommand(Vexolite() + " apply " + arguments); }
    // The bytes repeat i*7 mod 23, which gives values 0..22, so the image is valid but not flat.
    std::string WriteSky(const std::string &name, int16_t mode = plugInModeRGBColor, int32_t side = 64) const {
        hostkit::Document doc = hostkit::MakeDocument(mode, side, side, false);
        for (size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = uint8_t(i * 7 % 23);
        std::string error;
        EXPECT_TRUE(WriteImageFile(PathOf(name), doc, error)) << error;
        return PathOf(name);
    }
    // Tests use the absence of this file to show the filter never finished, since finishing saves
    // its settings there.
    std::string HostStateFile() const {
        return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Norvane/VexolitePro3/vexolite-host-state";
    }
    // Names in the folder that are neither the given files nor expected: leftover temporaries.
    std::vector<std::string> HiddenFiles() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder_.path()))
            if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
        return names;
    }

    testing_support::TemporaryFolder folder_;
};

// A small file declaring a huge image is refused from what it declares and holds, before memory
// grows to the declared size: the whole run stays far below the image's size.
TEST_F(HostileInput, SmallFilesDeclaringHugeImagesAreRefusedWithoutTheirMemory) {
    std::string error;
    hostkit::Document tiny = hostkit::MakeDocument(plugInModeGrayScale, 16, 16, false);
    ASSERT_TRUE(WriteImageFile(PathOf("tiny.png"), tiny, error)) << error;
    ASSERT_TRUE(WriteImageFile(PathOf("tiny.jpg"), tiny, error)) << error;
    ASSERT_TRUE(WriteImageFile(PathOf("tiny.tif"), tiny, error)) << error;

    // The PNG signature takes 8 bytes and the IHDR length and type 8 more, so width and height sit
    // at 16 and 20; the CRC covers the type plus 13 data bytes (17 bytes from 12) and is stored at
    // 12+17=29.
    auto png = [&](uint32_t side, const char *name) {
        std::vector<uint8_t> bytes = Bytes(PathOf("tiny.png"));
        PutBig32(bytes, 16, side);
        PutBig32(bytes, 20, side);
        PutBig32(bytes, 29, uint32_t(crc32(0, bytes.data() + 12, 17)));
        Store(PathOf(name), bytes);
    };
    // 100000 is beyond the 32767-per-side limit, while 30000 is within it, so the two PNGs reach
    // different checks.
    png(100000, "wide.png");
    png(30000, "large.png");
    std::vector<uint8_t> jpeg = Bytes(PathOf("tiny.jpg"));
    // In an SOF0 segment the marker FF C0 is followed by a 2-byte length and a 1-byte precision,
    // so the height is at i+5 and the width at i+7; i+8 < size keeps the last byte written in
    // range.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // 30000 is stored big-endian as 117 and 48.
            for (size_t at : {i + 5, i + 7}) jpeg[at] = 30000 >> 8, jpeg[at + 1] = 30000 & 0xFF;
            break;
        }
    Store(PathOf("large.jpg"), jpeg);
    std::vector<uint8_t> tiff = Bytes(PathOf("tiny.tif"));
    PatchTiffTag(tiff, TIFFTAG_IMAGEWIDTH, 32767);
    PatchTiffTag(tiff, TIFFTAG_IMAGELENGTH, 32767);
    // With one strip declared for all 32767 rows, the strip claims the whole image while the file
    // still holds only the small one's bytes.
    PatchTiffTag(tiff, TIFFTAG_ROWSPERSTRIP, 32767);
    Store(PathOf("large.tif"), tiff);
    {
        // 16 x 16 pixels in one tile that claims to be 16384 x 16384.
        TIFF *tif = TIFFOpen(PathOf("tiles.tif").c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(256, 9);
        TIFFWriteEncodedTile(tif, 0, tile.data(), tmsize_t(tile.size()));
        TIFFClose(tif);
        std::vector<uint8_t> bytes = Bytes(PathOf("tiles.tif"));
        // The header is patched after libtiff wrote a 256-byte tile, so the file declares a tile
        // far larger than the data it holds.
        PatchTiffTag(bytes, TIFFTAG_TILEWIDTH, 16384);
        PatchTiffTag(bytes, TIFFTAG_TILELENGTH, 16384);
        Store(PathOf("tiles.tif"), bytes);
    }

    struct Case {
        const char *file;
        const char *says;
        // The same estimate the program uses is fed this side, to tell which message the run must
        // give on this machine.
        uint32_t side;  // of the gray 8-bit image declared, where the machine's memory decides
    };
    const Case cases[] = {
        {"wide.png", "too large for the filter (100000 x 100000 pixels; at most 32767 per side)", 0},
        {"large.png", "too short for a 30000 x 30000 image", 30000},
        {"large.jpg", "too short for a 30000 x 30000 image", 30000},
        {"large.tif", "truncated or damaged", 32767},
        {"tiles.tif", "truncated or damaged", 16384},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const CommandResult run = Apply(PathOf(c.file) + " -o " + PathOf("out.tif"));
        // A machine that could not hold the declared image refuses it before it looks further.
        const bool fits = vexolite_files::EstimatedFilterBytes(c.side, c.side, 1, false, 1) <=
                          vexolite_files::AvailableMemoryBytes();
        const std::string says = fits ? c.says : "not enough memory to filter the image";
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(says), std::string::npos) << run.output;
        // No refused input may leave an output file behind, even a partial one.
        EXPECT_FALSE(fs::exists(PathOf("out.tif")));
    }
    // RUSAGE_CHILDREN reports the peak resident size of the largest child this process has waited
    // for, in kilobytes, so 400 * 1024 is 400 MB.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "kilobytes at the peak of the runs";
}

// A stop requested while the result is written leaves the target as it was and no temporary;
// a second signal ends the process, removing the temporary first.
TEST_F(HostileInput, StopWhileWritingKeepsTheTargetAndLeavesNoTemporary) {
    const std::string target = PathOf("out.tif");
    // The target must survive byte for byte, so it gets a content that no written TIFF could
    // produce.
    Store(target, {'o', 'l', 'd'});
    hostkit::Document doc = hostkit::MakeDocument(plugInModeRGBColor, 8, 8, false);
    // The block runs in a forked child, so the interrupt handlers and the raised signal never
    // reach the test process itself.
    EXPECT_EXIT(
        {
            vexolite_files::InstallInterruptHandlers();
            auto raiseWhileWriting = [](const std::string &, std::string &) {
                raise(SIGTERM);
                return true;
            };
            std::string reason;
            const bool written = vexolite_files::WriteFileAtomically(PathOf("out.tif"), raiseWhileWriting, reason);
            std::exit(!written && reason == "cancelled" ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    // Checked in the parent after the child has ended, against the real folder.
    EXPECT_EQ(Bytes(target), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_TRUE(HiddenFiles().empty());
    EXPECT_EXIT(
        {
            vexolite_files::InstallInterruptHandlers();
            auto interruptTwice = [](const std::string &, std::string &) {
                raise(SIGINT);
                raise(SIGINT);
                return true;
            };
            std::string reason;
            vexolite_files::WriteFileAtomically(PathOf("out.tif"), interruptTwice, reason);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
    EXPECT_EQ(Bytes(target), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(HostileInput, SettingsOutsideTheirRangesAreRefusedAndNotSaved) {
    const std::string sky = WriteSky("sky.tif");
    // The list covers values out of range, non-finite values, a hexadecimal number and spaces
    // around the name or value; each must be refused with exit code 5.
    const char *refused[] = {"'number of points'=0", "quantity=1000",  "'rainbow frequency'=99999",
                             "numP=1e20",            "numP=nan",       "numP=inf",
                             "numP=0x10",            "'numP= 6'",      "'numP=6 '"};
    for (const char *set : refused) {
        SCOPED_TRACE(set);
        const CommandResult run = Apply(sky + " -o " + PathOf("out.tif") + " --set " + set);
        EXPECT_EQ(run.exitCode, 5) << run.output;
        EXPECT_FALSE(fs::exists(PathOf("out.tif")));
        // A refused setting must not reach the saved host state, so no file may exist after any of
        // the runs.
        EXPECT_FALSE(fs::exists(HostStateFile()));
    }
    const CommandResult range = Apply(sky + " -o " + PathOf("out.tif") + " --set 'number of points'=0");
    // The message must name the setting as it was given and state its allowed range.
    EXPECT_NE(range.output.find("'number of points'"), std::string::npos) << range.output;
    EXPECT_NE(range.output.find(" between "), std::string::npos) << range.output;

    // The same through an action file.
    std::ofstream(PathOf("bad.json")) << R"({"format": "vexolite-action", "version": 1, "settings": [
        {"key": "numP", "type": "long", "value": 1000}]})";
    // An action file with an out-of-range value gets the same exit code and names the setting key.
    const CommandResult played = Apply(sky + " -o " + PathOf("out.tif") + " --play " + PathOf("bad.json"));
    EXPECT_EQ(played.exitCode, 5) << played.output;
    EXPECT_NE(played.output.find("numP"), std::string::npos) << played.output;
    EXPECT_FALSE(fs::exists(PathOf("out.tif")));

    // A folder given as the action ends with a message, not an abort.
    const CommandResult folder = Apply(sky + " -o " + PathOf("out.tif") + " --play " + folder_.path());
    // A folder passed as an action file must produce exit code 1 with a message.
    EXPECT_EQ(folder.exitCode, 1) << folder.output;
    EXPECT_NE(folder.output.find("not a regular file"), std::string::npos) << folder.output;
}

// Every problem with where the result goes is found before the filter runs: the filter's Finish
// would have saved its settings, so none are saved.
TEST_F(HostileInput, OutputProblemsAreFoundBeforeTheFilterRuns) {
    const std::string sky = WriteSky("sky.tif");
    const std::string deep = WriteSky("deep.tif", plugInModeRGB48);
    Store(PathOf("readonly.tif"), {'k', 'e', 'e', 'p'});
    // Mode 0444 makes the existing file read-only, so the run must refuse it and leave its bytes
    // as they were.
    chmod(PathOf("readonly.tif").c_str(), 0444);
    struct Case {
        std::string arguments;
        int exitCode;
        const char *says;
    };
    // Exit code 2 is expected for problems in the arguments themselves, 1 for problems found on
    // disk or in the image format.
    const Case cases[] = {
        {sky + " -o " + PathOf("out.bmp"), 2, "unknown image file extension"},
        {sky + " -o " + PathOf("missing/out.tif"), 1, "cannot use the folder"},
        {sky + " -o " + PathOf("readonly.tif"), 1, "read-only"},
        {deep + " -o " + PathOf("out.jpg"), 1, "16-bit images cannot be stored as JPEG"},
        {sky + " " + deep + " -o " + PathOf("batch/") + " --record " + PathOf("missing/a.json"), 1, "missing"},
        {sky + " -o " + PathOf("out.tif") + " --record " + PathOf("missing/a.json"), 1, "cannot use the folder"},
        {sky + " -o " + sky, 2, "would replace the input"},
        {sky + " -o " + PathOf("a.tif") + " -o " + PathOf("b.tif"), 2, "more than once"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult run = Apply(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Checked after every case, so any one of them that let the filter run would show here.
        EXPECT_FALSE(fs::exists(HostStateFile())) << "the filter ran";
    }
    EXPECT_FALSE(fs::exists(PathOf("out.tif")));
    EXPECT_EQ(Bytes(PathOf("readonly.tif")), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
}

TEST_F(HostileInput, OutputNamesLinksAndTheHostStateFile) {
    const std::string sky = WriteSky("sky.tif");
    // The longest names a folder allows, with the temporary name kept within them.
    for (size_t length : {248u, 255u}) {
        // The file name is exactly length characters long, including ".tif", so 255 reaches a
        // common per-name limit and the temporary name must fit too.
        const std::string name = std::string(length - 4, 'n') + ".tif";
        const CommandResult run = Apply(sky + " -q -o " + PathOf(name));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(fs::exists(PathOf(name)));
    }
    // A link as the output: the file it names is written and the link stays.
    fs::create_directory(PathOf("real"));
    // The link target is relative, so it resolves inside the test folder, next to the link.
    fs::create_symlink("real/target.tif", PathOf("link.tif"));
    CommandResult run = Apply(sky + " -q -o " + PathOf("link.tif"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(PathOf("link.tif")));
    EXPECT_TRUE(fs::is_regular_file(PathOf("real/target.tif")));
    // Writing through the link must leave no temporary behind in the link's folder.
    EXPECT_TRUE(HiddenFiles().empty());
    // A damaged host state file: said so, the run goes on from the defaults and repairs it.
    fs::create_directories(fs::path(HostStateFile()).parent_path());
    std::ofstream(HostStateFile()) << "garbage\n";
    run = Apply(sky + " -q -o " + PathOf("again.tif"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("starting from the default settings"), std::string::npos) << run.output;
    // A second run prints nothing, which shows that the first run rewrote the damaged state file.
    run = Apply(sky + " -q -o " + PathOf("third.tif"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
    // Versions the installer step accepts.
    run = RunCommand(Vexolite() + " install-config notaversion");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("is not a version"), std::string::npos) << run.output;
}

TEST_F(HostileInput, JpegRefusesAProfileItsMarkersCannotNumber) {
    hostkit::Document doc = hostkit::MakeDocument(plugInModeRGBColor, 4, 4, false);
    // One byte more than 255 chunks of 65517 bytes must be refused, and exactly that size must
    // still be written.
    doc.iccProfile.assign(255 * 65517 + 1, 0x5A);
    std::string error;
    EXPECT_FALSE(WriteImageFile(PathOf("big.jpg"), doc, error));
    EXPECT_NE(error.find("too large for a JPEG file"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(PathOf("big.jpg")));
    doc.iccProfile.resize(255 * 65517);
    EXPECT_TRUE(WriteImageFile(PathOf("fits.jpg"), doc, error)) << error;
}

// Asks once for the size, then fills a buffer of that size; the profile is closed here, so callers
// hand over ownership.
std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Profiles Little CMS opens but cannot convert an RGB image with: the image is taken as sRGB,
// with a warning, and written with its own profile unchanged.
TEST_F(HostileInput, UnusableProfilesFallBackToTheStandardSpace) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> zeroSize = ProfileBytes(cmsCreate_sRGBProfile());
    // The first four bytes of an ICC header hold the profile size, so this profile declares a size
    // of zero.
    std::fill(zeroSize.begin(), zeroSize.begin() + 4, 0);
    const std::vector<uint8_t> profiles[] = {
        ProfileBytes(cmsCreateLab4Profile(nullptr)),
        ProfileBytes(cmsCreateXYZProfile()),
        ProfileBytes(cmsTransform2DeviceLink(toLab, 4.3, 0)),
        zeroSize,
    };
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    for (const std::vector<uint8_t> &profile : profiles) {
        hostkit::Document doc = hostkit::MakeDocument(plugInModeRGBColor, 64, 64, false);
        for (size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = uint8_t(i % 5);
        doc.iccProfile = profile;
        std::string error;
        ASSERT_TRUE(WriteImageFile(PathOf("in.tif"), doc, error)) << error;
        const CommandResult run = Apply(PathOf("in.tif") + " -o " + PathOf("out.tif"));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("color profile cannot be used"), std::string::npos) << run.output;
        hostkit::Document out;
        ASSERT_TRUE(ReadImageFile(PathOf("out.tif"), out, error)) << error;
        // The output carries the input's profile byte for byte, even though the filter treated the
        // image as sRGB.
        EXPECT_EQ(out.iccProfile, profile);
    }
}

// sRGB's profile with the high bytes of its green curve's exponent lost: it still opens and
// converts, but its gamma estimates near 0, which decoded every pixel to white and found no star.
std::vector<uint8_t> ProfileWithDamagedToneCurve() {
    std::vector<uint8_t> bytes = ProfileBytes(cmsCreate_sRGBProfile());
    auto big32 = [&](size_t at) { return uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]; };
    // The tag count is at byte 128 and 12-byte entries follow from 132, each holding signature,
    // offset and size.
    for (size_t i = 0, count = big32(128); i < count; ++i) {
        if (big32(132 + 12 * i) != uint32_t(cmsSigGreenTRCTag)) continue;
        const size_t curve = big32(136 + 12 * i);
        EXPECT_EQ(big32(curve), uint32_t(cmsSigParametricCurveType));
        // In a parametric curve, type (4), reserved (4), function (2) and reserved (2) come first,
        // so the first parameter, the exponent, starts at offset 12; only its lowest byte is kept.
        std::fill_n(bytes.begin() + long(curve) + 12, 3, 0);  // s15Fixed16 exponent 2.4 -> 0.0016
    }
    return bytes;
}

// The damaged profile is set aside like any unusable one: the image is filtered exactly as one
// without a profile (taken as sRGB), instead of coming out white or untouched.
TEST_F(HostileInput, ProfileWithDamagedToneCurveIsTakenAsSrgb) {
    hostkit::Document field;
    std::string error;
    ASSERT_TRUE(ReadImageFile(std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif", field, error)) << error;
    auto filtered = [&](const std::vector<uint8_t> &profile, const std::string &name) {
        field.iccProfile = profile;
        EXPECT_TRUE(WriteImageFile(PathOf(name + ".tif"), field, error)) << error;
        const CommandResult run = Apply(PathOf(name + ".tif") + " -o " + PathOf(name + "-out.tif"));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The warning is expected only for the damaged profile; the run without a profile must
        // print no such line.
        EXPECT_EQ(run.output.find("its tone curve is damaged") != std::string::npos, !profile.empty()) << run.output;
        hostkit::Document out;
        EXPECT_TRUE(ReadImageFile(PathOf(name + "-out.tif"), out, error)) << error;
        EXPECT_EQ(out.iccProfile, profile);
        return out.pixels;
    };
    const hostkit::PixelBytes plain = filtered({}, "plain");
    const hostkit::PixelBytes damaged = filtered(ProfileWithDamagedToneCurve(), "damaged");
    // Without this, identical outputs could mean both runs found no stars at all.
    EXPECT_NE(plain, field.pixels);  // stars were drawn
    // The damaged run must match the no-profile run exactly, not just roughly.
    EXPECT_TRUE(damaged == plain);
}

// One infinite or over-bright sample of a float image does not take the stars away.
TEST_F(HostileInput, NonFiniteAndOverBrightFloatSamplesLeaveTheStars) {
    hostkit::Document field;
    std::string error;
    ASSERT_TRUE(ReadImageFile(std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif", field, error)) << error;
    hostkit::Document floats = hostkit::MakeDocument(field.colorPlanes == 1 ? plugInModeGray32 : plugInModeRGB96,
                                                     field.width, field.height, false);
    const size_t samples = size_t(field.width) * field.height * size_t(field.colorPlanes);
    for (size_t i = 0; i < samples; ++i) {
        const size_t pixel = i / size_t(field.colorPlanes), plane = i % size_t(field.colorPlanes);
        const uint8_t *at = field.pixels.data() + (pixel * size_t(field.planes()) + plane) * size_t(field.bytesPerSample);
        // Samples are scaled into 0..1, 16-bit ones read low byte first, so the float image shows
        // the same sky.
        const float value = field.bytesPerSample == 1 ? at[0] / 255.0f : (at[0] | at[1] << 8) / 65535.0f;
        std::memcpy(floats.pixels.data() + i * 4, &value, 4);
    }
    auto starCount = [&](float corner, const char *name) {
        // Only the first pixel's colour planes change; the rest of the image stays as converted.
        for (int c = 0; c < floats.colorPlanes; ++c) std::memcpy(floats.pixels.data() + size_t(c) * 4, &corner, 4);
        std::string why;
        EXPECT_TRUE(WriteImageFile(PathOf(name), floats, why)) << why;
        const CommandResult run = RunCommand(Vexolite() + " stars --format csv " + PathOf(name));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The count of output lines stands for the number of stars; it is only compared between
        // runs, never taken as exact.
        return std::count(run.output.begin(), run.output.end(), '\n');
    };
    const auto plain = starCount(0.0f, "plain.tif");
    // A baseline of more than 10 stars keeps the comparisons below meaningful.
    ASSERT_GT(plain, 10);
    // The bad sample may add detections but must not make any star disappear.
    EXPECT_GE(starCount(std::numeric_limits<float>::infinity(), "inf.tif"), plain);
    EXPECT_GE(starCount(std::numeric_limits<float>::quiet_NaN(), "nan.tif"), plain);
    EXPECT_GE(starCount(1000.0f, "bright.tif"), plain);
}

}  // namespace
