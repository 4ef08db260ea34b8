// vexolite apply --set: named settings change, the others keep their last-used values, and a
// bad name or value stops before anything is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class ApplySetTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vexolite-cli-set-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    int Apply(const std::string &output, const std::string &sets) {
        const std::string command = "XDG_CONFIG_HOME='" + (folder_ / "config").string() +
                                    "' XDG_DATA_HOME='" + (folder_ / "data").string() + "' '" +
                                    VEXOLITE_CLI_PATH + "' apply '" VEXOLITE_SOURCE_DIR
                                    "/samples/starfield.tif' -q -o '" + (folder_ / output).string() +
                                    "' " + sets + " 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The remembered descriptor's item lines of the host state file.
    std::string RememberedItems() const {
        std::ifstream in(folder_ / "config/Norvane/VexolitePro3/vexolite-host-state");
        std::string line, items;
        while (std::getline(in, line))
            if (line.rfind("item ", 0) == 0) items += line + "\n";
        return items;
    }
    fs::path folder_;
};

TEST_F(ApplySetTest, ChangesNamedSettingsAndRemembersTheRest) {
    ASSERT_EQ(Apply("a.tif", "--set intensity=80 --set 'number of points=6' --set Angl=45.67"), 0);
    const std::string first = RememberedItems();
    EXPECT_NE(first.find("item 496e746e 556e7446 23507263 0 80\n"), std::string::npos) << first;
    EXPECT_NE(first.find("item 6e756d50 6c6f6e67 0 6 0\n"), std::string::npos) << first;
    EXPECT_NE(first.find("item 416e676c 556e7446 23416e67 0 45.6"), std::string::npos) << first;

    ASSERT_EQ(Apply("b.tif", "--set length=10"), 0);
    const std::string second = RememberedItems();
    EXPECT_NE(second.find("item 496e746e 556e7446 23507263 0 80\n"), std::string::npos) << second;
    EXPECT_NE(second.find("item 4c6e6774 556e7446 23507263 0 10\n"), std::string::npos) << second;
}

TEST_F(ApplySetTest, BadNamesAndValuesWriteNothing) {
    for (const char *sets : {"--set intensity=abc", "--set sparkle=1", "--set intensity", "--set intensity="}) {
        EXPECT_EQ(Apply("bad.tif", sets), 2) << sets;
        EXPECT_FALSE(fs::exists(folder_ / "bad.tif")) << sets;
        EXPECT_FALSE(fs::exists(folder_ / "config")) << sets;
    }
}

}  // namespace
