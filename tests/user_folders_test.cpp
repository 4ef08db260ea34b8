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

bool IsFolder(const std::string &path) { return fs::is_directory(path); }

class UserFolders : public ::testing::Test {
protected:
    TemporaryFolder temporary;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temporary.path() + "/data"};
    std::string product() const { return temporary.path() + "/data/Norvane/VexolitePro3"; }
};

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

}  // namespace
