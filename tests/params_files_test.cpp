// Parameter files, the UI settings file and the colour scheme value, on real files in a
// temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "params/color_scheme.h"
#include "params/current_parameters.h"
#include "params/parameter_files.h"
#include "params/ui_settings.h"
#include "runtime/run_status.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Starts from the defaults and changes only build and intensity. The other version fields stay as
// the defaults have them.
ParameterSet WithBuild(int16_t build, int16_t intensity) {
    ParameterSet set = kDefaultSettings;
    set.build = build;
    set.intensity = intensity;
    return set;
}

std::vector<uint8_t> FileBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testing_support::WriteBytes;

class ParameterFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        // The process id and test name keep concurrent runs and different tests from sharing a
        // folder. remove_all clears whatever an earlier aborted run left behind.
        folder_ = fs::temp_directory_path() /
                  ("vexolite-params-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "Parameters");
        fs::create_directories(folder_ / "Elsewhere");
        // Binding current_ makes every read that applies settings write here, where the tests
        // inspect it. TearDown unbinds before the fixture is destroyed.
        current_ = kDefaultSettings;
        BindCurrentParameters(&current_);
    }
    void TearDown() override {
        BindCurrentParameters(nullptr);
        fs::remove_all(folder_);
    }
    fs::path folder_;
    ParameterSet current_{};
};

// The file always has 255 bytes. The test checks the build at offset 6 and the intensity at offset
// 8, and expects zeros from offset 38 on.
TEST_F(ParameterFilesTest, WrittenFileIs255BytesWithZerosAfterTheSet) {
    const fs::path path = folder_ / "a.vxs";
    ASSERT_TRUE(WriteParameterFile(path.string(), WithBuild(7, 81)));
    const std::vector<uint8_t> bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 255u);
    // Only the low byte is checked, since 7 fits in one byte.
    EXPECT_EQ(bytes[6], 7);   // build, little-endian
    EXPECT_EQ(bytes[8], 81);  // intensity
    for (size_t i = 38; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(ParameterFilesTest, ListingConvertsOlderFilesInPlaceAndMovesObsoleteOnesAside) {
    testing_support::ReportRecorder recorder;
    const fs::path parameters = folder_ / "Parameters";
    // Build 5 can be converted, build 2 is obsolete and build 7 is current.
    ASSERT_TRUE(WriteParameterFile((parameters / "Old.Set.vxs").string(), WithBuild(5, 61)));
    ASSERT_TRUE(WriteParameterFile((parameters / "Ancient.vxs").string(), WithBuild(2, 62)));
    ASSERT_TRUE(WriteParameterFile((parameters / "Current.vxs").string(), WithBuild(7, 63)));
    // Ten bytes is too short to be a parameter file. notes.txt has the right size but not the .vxs
    // extension, so the listing leaves it alone.
    WriteBytes(parameters / "Short.vxs", std::vector<uint8_t>(10, 0));
    WriteBytes(parameters / "notes.txt", std::vector<uint8_t>(255, 0));

    std::vector<NamedParameterSet> listed = ListNamedParameterFiles(parameters.string());
    // The tests sort by label so they do not depend on the order the listing returns.
    std::sort(listed.begin(), listed.end(),
              [](const auto &a, const auto &b) { return a.label < b.label; });
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].label, "Current");
    EXPECT_EQ(listed[1].label, "Old");  // cut at the first "."
    // The converted set keeps its stored intensity but carries the current build.
    EXPECT_EQ(listed[1].set.intensity, 61);
    EXPECT_EQ(listed[1].set.build, 7);

    // Converted file rewritten as the current version; obsolete and invalid files moved, as
    // they were, into the Damaged folder (never deleted).
    const std::vector<uint8_t> rewritten = FileBytes(parameters / "Old.Set.vxs");
    ASSERT_EQ(rewritten.size(), 255u);
    EXPECT_EQ(rewritten[6], 7);
    EXPECT_FALSE(fs::exists(parameters / "Ancient.vxs"));
    EXPECT_FALSE(fs::exists(parameters / "Short.vxs"));
    // The moved files keep their exact size and bytes.
    EXPECT_EQ(FileBytes(parameters / "Damaged" / "Ancient.vxs").size(), 255u);
    EXPECT_EQ(FileBytes(parameters / "Damaged" / "Short.vxs"), std::vector<uint8_t>(10, 0));
    EXPECT_TRUE(fs::exists(parameters / "notes.txt"));

    const std::string old = (parameters / "Old.Set.vxs").string();
    const std::string ancient = (parameters / "Ancient.vxs").string();
    const std::string shortFile = (parameters / "Short.vxs").string();
    // These messages use "\r\n" breaks and name the full original path and the Damaged target.
    EXPECT_TRUE(recorder.MessageContains(
        "Parameter Set Conversion: Your Parameter Set file '" + old +
        "' was saved in an older format and has been converted.\r\n\r\nThe converted Parameter "
        "Set has been saved, replacing the original file."));
    EXPECT_TRUE(recorder.MessageContains(
        "Parameter Set Conversion: Your Parameter Set file '" + ancient +
        "' (Major Version = '0', Minor Version = '0', Revision = '0', Build = '2') was saved in an "
        "obsolete format and cannot be converted. It has been moved to " +
        (parameters / "Damaged" / "Ancient.vxs").string() + "."));
    EXPECT_TRUE(recorder.MessageContains("Invalid Parameter Set: Your Parameter Set file '" + shortFile +
                                         "' is invalid and cannot be used. It has been moved to " +
                                         (parameters / "Damaged" / "Short.vxs").string() + ".\r\n"));
}

// Where the Damaged folder cannot be made (a file of that name is in the way) the unreadable
// file stays where it is, and the message and the log say so.
TEST_F(ParameterFilesTest, AnUnreadableFileThatCannotBeMovedStaysWhereItIs) {
    testing_support::ReportRecorder recorder;
    const fs::path parameters = folder_ / "Parameters";
    WriteBytes(parameters / "Short.vxs", std::vector<uint8_t>(10, 0));
    // A plain file named "Damaged" stops the folder from being created.
    WriteBytes(parameters / "Damaged", std::vector<uint8_t>(3, 0));
    // The invalid file is not listed, even though it cannot be moved.
    EXPECT_TRUE(ListNamedParameterFiles(parameters.string()).empty());
    EXPECT_EQ(FileBytes(parameters / "Short.vxs"), std::vector<uint8_t>(10, 0));
    EXPECT_TRUE(recorder.MessageContains("is invalid and cannot be used. It was left where it is."));
    EXPECT_TRUE(recorder.LogContains("could not be moved to"));
}

TEST_F(ParameterFilesTest, ImportingNeverChangesTheFile) {
    testing_support::ReportRecorder recorder;
    // Files are imported from outside the Parameters folder.
    const fs::path elsewhere = folder_ / "Elsewhere";
    const fs::path ancient = elsewhere / "Ancient.vxs";
    const fs::path older = elsewhere / "Older.vxs";
    const fs::path tiny = elsewhere / "Tiny.vxs";
    ASSERT_TRUE(WriteParameterFile(ancient.string(), WithBuild(2, 62)));
    ASSERT_TRUE(WriteParameterFile(older.string(), WithBuild(4, 64)));
    WriteBytes(tiny, std::vector<uint8_t>(10, 0));
    const std::vector<uint8_t> olderBytes = FileBytes(older);

    // Importing returns no value for an obsolete or invalid file.
    EXPECT_FALSE(ReadNamedParameterFile(ancient.string(), NamedFileVariant::Importing));
    EXPECT_FALSE(ReadNamedParameterFile(tiny.string(), NamedFileVariant::Importing));
    const std::optional<ParameterSet> converted =
        ReadNamedParameterFile(older.string(), NamedFileVariant::Importing);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->quantity, 64);  // older versions took the quantity from the intensity

    // Importing leaves files where they are: nothing is moved to Damaged, and the converted file's
    // bytes are not rewritten.
    EXPECT_TRUE(fs::exists(ancient));
    EXPECT_TRUE(fs::exists(tiny));
    EXPECT_EQ(FileBytes(older), olderBytes);
    // The import wording differs from the listing's. It ends by saying current settings are
    // unchanged and uses "\n" breaks and double spaces.
    EXPECT_TRUE(recorder.MessageContains(
        "' (Major Version = '0', Minor Version = '0', Revision = '0', Build = '2')was saved in an "
        "obsolete format and cannot be converted.  Your current settings have not been changed."));
    EXPECT_TRUE(recorder.MessageContains("Invalid Parameter Set: Your Parameter Set file '" +
                                         tiny.string() + "' is invalid and cannot be used."));
    EXPECT_TRUE(recorder.MessageContains(
        "' was saved in an older format and has been converted.\n\nYou may want to look over the "
        "loaded settings as a double-check."));
}

TEST_F(ParameterFilesTest, LastSavedFileAppliesConvertsOrRefuses) {
    testing_support::ReportRecorder recorder;
    const fs::path path = folder_ / "LastSavedParameters.vxs";

    // A missing file is refused and only logged.
    EXPECT_FALSE(ReadLastSavedParametersFile(path.string()));
    EXPECT_TRUE(recorder.LogContains("UI settings file '" + path.string() + "' does not yet exist. \n\n"));

    // A current-version file applies directly to the bound set.
    WriteLastSavedParametersFile(path.string(), WithBuild(7, 91));
    EXPECT_EQ(FileBytes(path).size(), 255u);
    EXPECT_TRUE(ReadLastSavedParametersFile(path.string()));
    EXPECT_EQ(current_.intensity, 91);

    // Build 6 is converted on reading: intensity 92 applies and the build becomes 7.
    WriteLastSavedParametersFile(path.string(), WithBuild(6, 92));
    EXPECT_TRUE(ReadLastSavedParametersFile(path.string()));
    EXPECT_EQ(current_.intensity, 92);
    EXPECT_EQ(current_.build, 7);

    ParameterSet unknown = WithBuild(3, 93);
    unknown.majorVersion = 1;
    WriteLastSavedParametersFile(path.string(), unknown);
    EXPECT_FALSE(ReadLastSavedParametersFile(path.string()));
    EXPECT_EQ(current_.intensity, 92);  // a refused file changes nothing
    EXPECT_TRUE(recorder.LogContains(
        "No parameter file conversion could be done, using defaults.  Stored version = 1.0.0.3, "
        "current version = 0.0.0.7\n"));

    // A 37-byte file, far shorter than the 255 written, is also refused.
    WriteBytes(path, std::vector<uint8_t>(37, 0));
    EXPECT_FALSE(ReadLastSavedParametersFile(path.string()));
}

// Values no slider reaches (an older build saved a 1e308 intensity as -1) are clamped on
// reading, with a log line, instead of living on in the file.
TEST_F(ParameterFilesTest, StoredValuesOutsideTheirRangesAreClamped) {
    testing_support::ReportRecorder recorder;
    const fs::path path = folder_ / "LastSavedParameters.vxs";
    // Tracing each value: intensity -1 becomes 0, 0 points becomes 1, angle 30000 becomes 1800 and
    // outputSpikesOnly 5 becomes 1. The in-range length of 77 stays unchanged.
    ParameterSet stored = WithBuild(7, -1);
    stored.numberOfPoints = 0;
    stored.angle = 30000;
    stored.outputSpikesOnly = 5;
    stored.length = 77;
    WriteLastSavedParametersFile(path.string(), stored);
    EXPECT_TRUE(ReadLastSavedParametersFile(path.string()));
    EXPECT_EQ(current_.intensity, 0);
    EXPECT_EQ(current_.numberOfPoints, 1);
    EXPECT_EQ(current_.angle, 1800);
    EXPECT_EQ(current_.outputSpikesOnly, 1);
    EXPECT_EQ(current_.length, 77);
    EXPECT_TRUE(recorder.LogContains("The stored value 30000 of 'Angle (A)' is outside -1800 .. 1800; using 1800"));
}

TEST_F(ParameterFilesTest, UISettingsAre52BytesAndOnlyTheCurrentVersionIsTaken) {
    const fs::path path = folder_ / "UISettings.bin";
    UISettings settings = kDefaultUISettings;
    // A missing file returns false and leaves the passed settings at their defaults.
    EXPECT_FALSE(ReadUISettingsFile(path.string(), settings));
    EXPECT_EQ(settings.proxyTool, 2);
    EXPECT_EQ(settings.previewChecked, 1);

    settings.dialogRect[2] = 1280;
    settings.proxyTool = 4;
    settings.debugViewerZoom = 3;
    ASSERT_TRUE(WriteUISettingsFile(path.string(), settings));
    const std::vector<uint8_t> bytes = FileBytes(path);
    // The file is 52 bytes. It holds the version 9 at offset 6, the rectangle's right edge as
    // little-endian bytes 16 and 17, proxyTool at 24 and the zoom at 48.
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(bytes[6], 9);
    EXPECT_EQ(bytes[16] | bytes[17] << 8, 1280);  // right of the dialog rectangle
    EXPECT_EQ(bytes[24], 4);
    EXPECT_EQ(bytes[48], 3);

    UISettings read = kDefaultUISettings;
    ASSERT_TRUE(ReadUISettingsFile(path.string(), read));
    // Comparing the whole struct proves every field survives the round trip.
    EXPECT_EQ(std::memcmp(&read, &settings, sizeof read), 0);

    std::vector<uint8_t> otherVersion = bytes;
    // Version 8 with a changed proxyTool is refused entirely, so read keeps the default 2 rather
    // than 1.
    otherVersion[6] = 8;
    otherVersion[24] = 1;
    WriteBytes(path, otherVersion);
    read = kDefaultUISettings;
    EXPECT_FALSE(ReadUISettingsFile(path.string(), read));
    EXPECT_EQ(read.proxyTool, 2);
}

TEST_F(ParameterFilesTest, ColorSchemeDefaultsToThreeAndPersists) {
    const std::string configHome = (folder_ / "config").string();
    // getenv's pointer may be invalidated by setenv, so the previous value is copied before the
    // variable is changed.
    const char *saved = std::getenv("XDG_CONFIG_HOME");
    const std::string previous = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);

    // With no stored file, the value read is 3.
    EXPECT_EQ(ReadColorScheme(), 3);
    EXPECT_TRUE(WriteColorScheme(1));
    EXPECT_EQ(ReadColorScheme(), 1);
    EXPECT_TRUE(WriteColorScheme(-2));
    EXPECT_EQ(ReadColorScheme(), 3);  // negative values are ignored

    // Restores the caller's environment, or removes the variable if it was unset before. EXPECT
    // failures do not skip this step.
    if (saved) setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
