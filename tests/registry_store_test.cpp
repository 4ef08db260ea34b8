// The typed key/value store: text form, both roots, and writers in several processes at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry_store.h"
#include "temp_environment.h"

namespace {

using platform::ReadRegistryDword;
using platform::ReadRegistryString;
using platform::RegistryRoot;
using platform::WriteRegistryDword;
using platform::WriteRegistryString;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryFolder;

// In C++ source each backslash is doubled; in the stored section header it appears as a single
// backslash.
constexpr const char *kKey = "Software\\Norvane\\VexolitePro3";

// Reads the whole file through its buffer; a file that cannot be opened yields an empty string.
std::string FileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points both configuration roots into one temporary folder. home is declared first, so it is
// constructed before the two environment members that use home.path().
class RegistryStore : public ::testing::Test {
protected:
    TemporaryFolder home;
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", home.path() + "/config"};
    ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", home.path() + "/system"};
    // Both the per-user store file and the fallback machine file are expected in this folder.
    std::string userFolder() const { return home.path() + "/config/Norvane/VexolitePro3"; }
};

TEST_F(RegistryStore, ValuesRoundTripInTheirTextForm) {
    // The store starts empty, so a read before any write finds nothing.
    EXPECT_FALSE(ReadRegistryDword(RegistryRoot::CurrentUser, kKey, "ColorScheme"));
    ASSERT_TRUE(WriteRegistryDword(RegistryRoot::CurrentUser, kKey, "ColorScheme", 10));
    // A quote, a backslash and a newline must survive the text escaping that is checked below.
    ASSERT_TRUE(WriteRegistryString(RegistryRoot::CurrentUser, kKey, "Name", "say \"hi\"\\\nbye"));
    ASSERT_TRUE(WriteRegistryDword(RegistryRoot::CurrentUser, "Other\\Key", "Count", 0xFFFFFFFF));
    // Names compare without case; the stored spelling stays.
    ASSERT_TRUE(WriteRegistryDword(RegistryRoot::CurrentUser, "software\\norvane\\vexolitepro3",
                                   "colorscheme", 2));

    // The write of 2 under a lower-case key and name replaced the earlier 10.
    EXPECT_EQ(ReadRegistryDword(RegistryRoot::CurrentUser, kKey, "ColorScheme"), 2u);
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, kKey, "NAME"), "say \"hi\"\\\nbye");
    EXPECT_EQ(ReadRegistryDword(RegistryRoot::CurrentUser, "Other\\Key", "Count"), 0xFFFFFFFFu);
    // A value of the other type is not answered.
    EXPECT_FALSE(ReadRegistryString(RegistryRoot::CurrentUser, kKey, "ColorScheme"));
    EXPECT_FALSE(ReadRegistryDword(RegistryRoot::CurrentUser, kKey, "Name"));
    // The other root is a different file.
    EXPECT_FALSE(ReadRegistryDword(RegistryRoot::LocalMachine, kKey, "ColorScheme"));

    EXPECT_EQ(FileText(userFolder() + "/user.reg"),
              "[Software\\Norvane\\VexolitePro3]\n"
              "\"ColorScheme\"=dword:00000002\n"
              "\"Name\"=\"say \\\"hi\\\"\\\\\\nbye\"\n"
              "\n"
              "[Other\\Key]\n"
              "\"Count\"=dword:ffffffff\n");
}

// Each line is parsed on its own. A value before any [section] has no key, a line without a
// name=value form is ignored, and a trailing \r is tolerated, so A still reads as 10.
TEST_F(RegistryStore, DamagedLinesAreSkipped) {
    std::filesystem::create_directories(userFolder());
    // The explicit length 17 keeps the embedded NUL inside the file, so the Nul entry is followed
    // by "zz" after it.
    std::ofstream(userFolder() + "/user.reg")
        << "\"Orphan\"=dword:1\n[K]\ngarbage\n"
           "\"A\"=dword:0000000a\r\n\"B\"=dword:xyz\n\"C\"=dword:FfFfFfFf\n"
           // Only bare hexadecimal digits make a number.
           "\"Minus\"=dword:-1\n\"Blank\"=dword: 1\n\"Plus\"=dword:+1\n\"Prefix\"=dword:0x1\n"
           "\"Long\"=dword:000000001\n"
        << std::string("\"Nul\"=dword:1\0zz\n", 17);
    EXPECT_EQ(ReadRegistryDword(RegistryRoot::CurrentUser, "K", "A"), 10u);
    // Hex digits are accepted in either case.
    EXPECT_EQ(ReadRegistryDword(RegistryRoot::CurrentUser, "K", "C"), 0xFFFFFFFFu);
    // Each of these must read as absent: a sign, a space, a 0x prefix, nine digits, non-hex text,
    // an embedded NUL, or no section.
    for (const char *name : {"B", "Orphan", "Minus", "Blank", "Plus", "Prefix", "Long", "Nul"})
        EXPECT_FALSE(ReadRegistryDword(RegistryRoot::CurrentUser, "K", name)) << name;
}

// With XDG_CONFIG_DIRS creatable, the machine root lives there and not in the user folder.
TEST_F(RegistryStore, MachineRootUsesTheSystemFolderWhenWritable) {
    ASSERT_TRUE(WriteRegistryDword(RegistryRoot::LocalMachine, kKey, "OpenGLOptimizationSetting", 4));
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/system/Norvane/VexolitePro3/machine.reg"));
    EXPECT_FALSE(std::filesystem::exists(userFolder() + "/machine.reg"));
    EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, kKey, "OpenGLOptimizationSetting"), 4u);
}

TEST_F(RegistryStore, MachineRootFallsBackToThePerUserFolder) {
    // The system folder lies below a regular file, so it can never be created.
    std::ofstream(home.path() + "/blocker") << "x";
    // create_directories cannot pass through a regular file, so the machine write has to fall
    // back.
    ScopedEnvironment blocked("XDG_CONFIG_DIRS", home.path() + "/blocker/xdg");
    ASSERT_TRUE(WriteRegistryDword(RegistryRoot::LocalMachine, kKey, "OpenGLOptimizationSetting", 3));
    EXPECT_TRUE(std::filesystem::exists(userFolder() + "/machine.reg"));
    EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, kKey, "OpenGLOptimizationSetting"), 3u);
    // Even when it sits in the user folder, the machine root keeps its own file, separate from
    // user.reg.
    EXPECT_FALSE(ReadRegistryDword(RegistryRoot::CurrentUser, kKey, "OpenGLOptimizationSetting"));
}

// Four forked children write 25 distinct values each, for example V3_24 = 3024, all to the same
// user file at the same time.
TEST_F(RegistryStore, ConcurrentWritersInSeveralProcessesLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kValuesEach = 25;
    pid_t children[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            bool ok = true;
            for (int i = 0; i < kValuesEach; ++i)
                ok &= WriteRegistryDword(RegistryRoot::CurrentUser, kKey,
                                         "V" + std::to_string(p) + "_" + std::to_string(i),
                                         uint32_t(p * 1000 + i));
            // _exit ends the child without running the atexit handlers or stdio flushes it
            // inherited from the parent.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Each child reports failure through its exit status, since its own EXPECTs would not
        // reach the parent.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kValuesEach; ++i)
            EXPECT_EQ(ReadRegistryDword(RegistryRoot::CurrentUser, kKey,
                                        "V" + std::to_string(p) + "_" + std::to_string(i)),
                      uint32_t(p * 1000 + i));
    // Only the store and its lock file remain: no temporary file was left behind.
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(userFolder())) {
        (void)entry;
        ++files;
    }
    // Counts every entry, so a leftover temporary file would raise the count above two.
    EXPECT_EQ(files, 2);
}

}  // namespace
