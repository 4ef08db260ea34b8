// The per-user data folders below $XDG_DATA_HOME and the product's common data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/user_folders.h"
#include "temp_environment.h"
#include "test_support.h"

namespace {

using testing_support::ReportRecorder;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryFolder;
namespace fs = std::filesystem;

// A path that exists as a plain file does not count as a folder here.
bool IsFolder(const std::string &path) { return fs::is_directory(path); }

class UserFolders : public ::testing::Test {
protected:
    TemporaryFolder temporary;
    // Declared after temporary, so that folder exists when XDG_DATA_HOME is pointed inside it;
    // every folder the tests expect lies below that data home.
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temporary.path() + "/data"};
    std::string product() const { return temporary.path() + "/data/Norvane/VexolitePro3"; }
};

// The Parameters folder is expected with a trailing slash, the other two without.
TEST_F(UserFolders, AreCreatedAndExistingOnesAccepted) {
    ASSERT_TRUE(MakeUserDataFolder());
    EXPECT_TRUE(UserFoldersAvailable());
    EXPECT_EQ(SettingsFolder(), product() + "/Settings");
    EXPECT_EQ(ParametersFolder(), product() + "/Parameters/");
    EXPECT_EQ(LogsFolder(), product() + "/Logs");
    for (const std::string &folder : {SettingsFolder(), ParametersFolder(), LogsFolder()})
        EXPECT_TRUE(IsFolder(folder)) << folder;
    // The common folder is only located, below the installation's data folder.
    const std::string common = ProductCommonDataFolder();
    EXPECT_TRUE(common.ends_with("/share/NorvaneSoftware/Vexolite Pro 3")) << common;

    // A second call finds every folder present and must succeed without logging any failure.
    ReportRecorder recorder;
    EXPECT_TRUE(MakeUserDataFolder());
    EXPECT_FALSE(recorder.LogContains("failed"));
}

TEST_F(UserFolders, TooLongARootFailsAndKeepsTheFlagAndFolders) {
    ASSERT_TRUE(MakeUserDataFolder());
    const std::string logs = LogsFolder();
    // Nothing is created for it: the join of root and subdirectory exceeds 1000 characters.
    const std::string longRoot = temporary.path() + "/" + std::string(990 - temporary.path().size(), 'a');
    ScopedEnvironment tooLong("XDG_DATA_HOME", longRoot);

    ReportRecorder recorder;
    // The failure leaves both the availability flag and the folders found by the first call in
    // place, and the log names each of the three subdirectories it could not join.
    EXPECT_FALSE(MakeUserDataFolder());
    EXPECT_TRUE(UserFoldersAvailable());
    EXPECT_EQ(LogsFolder(), logs);
    EXPECT_TRUE(recorder.LogContains("_stprintf_s() failed with RootDirPath = '" + longRoot +
                                     "' and  errno = '34'"));
    EXPECT_TRUE(recorder.LogContains("GetUserDataFolder() failed."));
    EXPECT_TRUE(recorder.LogContains(
        "MakeUserDataFolder() failed with Settings Subdirectory = 'Norvane/VexolitePro3/Settings'"));
    EXPECT_TRUE(recorder.LogContains(
        "MakeUserDataFolder() failed with Parameters Subdirectory = 'Norvane/VexolitePro3/Parameters/'"));
    EXPECT_TRUE(recorder.LogContains(
        "MakeUserDataFolder() failed with DebugLog Subdirectory = 'Norvane/VexolitePro3/Logs'"));
}

TEST_F(UserFolders, AFileInTheWayIsReportedWithItsErrorNumber) {
    // A plain file where the logs folder belongs makes only that step fail: settings and
    // parameters are still created, and the log carries the error numbers.
    fs::create_directories(product());
    std::ofstream(product() + "/Logs") << "not a folder";
    ReportRecorder recorder;
    EXPECT_FALSE(MakeUserDataFolder());
    EXPECT_TRUE(IsFolder(product() + "/Settings"));  // the other steps still ran
    EXPECT_TRUE(IsFolder(product() + "/Parameters"));
    EXPECT_TRUE(recorder.LogContains("SHCreateDirectoryEx failed.  Result = '14' and Last Error = '14'"));
    EXPECT_TRUE(recorder.LogContains(
        "MakeUserDataFolder() failed with DebugLog Subdirectory = 'Norvane/VexolitePro3/Logs'"));
}

// An installed module finds the data folder of its own installation, wherever that was moved;
// any other module (the build folder's) keeps the configured one.
TEST(CommonDataRoot, FollowsTheInstallationTheModuleLivesIn) {
    TemporaryFolder temporary;
    const fs::path prefix = fs::path(temporary.path()) / "moved prefix";
    const fs::path installed = prefix / "lib/vexolite/VexolitePro3.so";
    const fs::path plugins = prefix / "lib/gimp/2.0/plug-ins/vexolite-pro-3";
    for (const fs::path &folder : {installed.parent_path(), plugins, prefix / "bin", prefix / "lib/other"})
        fs::create_directories(folder);
    for (const fs::path &file : {installed, prefix / "bin/VexolitePro3.so", prefix / "lib/other/VexolitePro3.so"})
        std::ofstream(file) << "module";
    // A relative link from the plug-in folder: four levels up reach prefix/lib, so it resolves to
    // the installed module.
    fs::create_symlink("../../../../vexolite/VexolitePro3.so", plugins / "VexolitePro3.so");

    // An empty module path gives the configured root, which the fallback cases below expect.
    const std::string configured = CommonDataRootForModule("");
    EXPECT_TRUE(configured.ends_with("/share")) << configured;
    const struct {
        fs::path module;
        std::string root;
    } cases[] = {
        {installed, (prefix / "share").string()},
        {plugins / "VexolitePro3.so", (prefix / "share").string()},  // GIMP's link to it
        {prefix / "lib/vexolite/../vexolite/VexolitePro3.so", (prefix / "share").string()},
        {prefix / "bin/VexolitePro3.so", configured},  // beside the programs: a build folder
        {prefix / "lib/other/VexolitePro3.so", configured},
        {prefix / "lib/vexolite/missing.so", configured},
    };
    // Links and ".." are resolved before deciding: an installed module gives its own prefix's
    // share folder, while one in bin, in another lib folder or missing gives the configured root.
    for (const auto &c : cases) EXPECT_EQ(CommonDataRootForModule(c.module.string()), c.root) << c.module;
}

}  // namespace
