// A test with a folder of its own for the files it writes, and the home, configuration and data
// folders inside it, so that the settings a program remembers cannot leak from one test (or the
// developer's own use) into another.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "temp_environment.h"

namespace testing_support {

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexolite-scratch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        home_.emplace("HOME", (folder_ / "home").string());
        config_.emplace("XDG_CONFIG_HOME", (folder_ / "home/config").string());
        data_.emplace("XDG_DATA_HOME", (folder_ / "home/data").string());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
    std::optional<ScopedEnvironment> home_, config_, data_;
};

}  // namespace testing_support
