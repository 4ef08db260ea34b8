// A run of the filter through the host kit brings the runtime up and down: the user data
// folders exist afterwards and the run left one complete log.
#include <gtest/gtest.h>

#include <filesystem>

#include "hostkit/host_session.h"
#include "log_file_reader.h"
#include "runtime/debug_log.h"
#include "temp_environment.h"
#include "test_support.h"

// The filter's C-linkage entry point, which the host session calls for each selector.
extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

using testing_support::ReadLogText;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryFolder;
namespace fs = std::filesystem;

// Builds a small patterned document and fresh host state, and returns the session's result; 0
// means the run succeeded.
int RunFilterOnce() {
    hostkit::Document doc = testing_support::PatternDocument(3, 8, 8, false, false);
    hostkit::HostState state;
    hostkit::HostSession session(state, doc);
    return session.Run(PluginMain);
}

TEST(RuntimeLifecycle, EachRunLeavesACompleteLogInTheUserLogsFolder) {
    TemporaryFolder temporary;
    // Redirects the user data root, so the Settings, Parameters and Logs folders are created
    // inside the temporary folder.
    ScopedEnvironment dataHome("XDG_DATA_HOME", temporary.path());
    const std::string logs = temporary.path() + "/Norvane/VexolitePro3/Logs";

    ASSERT_EQ(RunFilterOnce(), 0);
    EXPECT_TRUE(fs::is_directory(temporary.path() + "/Norvane/VexolitePro3/Settings"));
    EXPECT_TRUE(fs::is_directory(temporary.path() + "/Norvane/VexolitePro3/Parameters"));
    const std::string text = ReadLogText(logs + "/VexolitePro3_00.log");
    // rfind with position 0 matches only at the start, so this checks that the log begins with the
    // version banner.
    EXPECT_EQ(text.rfind("Vexolite Pro 3 version ", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("Trace Message: Processor CPUID Register Values:\n"), std::string::npos);
    EXPECT_NE(text.find("ReportBufferUsage()"), std::string::npos);
    const size_t closing = text.rfind("\nLog closed on ");
    ASSERT_NE(closing, std::string::npos);
    // After the last "Log closed on" line the only newline left is the final character, so that
    // line closes the file.
    EXPECT_EQ(text.find('\n', closing + 1), text.size() - 1);
    EXPECT_FALSE(LogQueueIsOpen());
    EXPECT_EQ(CurrentLogMode(), LOGMODE_CLOSED);

    // The next run moves this log to _01.
    ASSERT_EQ(RunFilterOnce(), 0);
    // The second run rotates the logs: the first log moves byte for byte to _01, and a new _00
    // starts with its own banner.
    EXPECT_EQ(ReadLogText(logs + "/VexolitePro3_01.log"), text);
    EXPECT_EQ(ReadLogText(logs + "/VexolitePro3_00.log").rfind("Vexolite Pro 3 version ", 0), 0u);
}

}  // namespace
