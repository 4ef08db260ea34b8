// The debug log file: rotation, byte-order mark, header, line formats, UTF-16 text, the modes
// and the closing line, written by the logging thread in threaded mode.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "log_file_reader.h"
#include "runtime/debug_log.h"
#include "runtime/debug_report.h"
#include "runtime/user_folders.h"
#include "temp_environment.h"
#include "test_support.h"

namespace {

using testing_support::ReadLogText;
using testing_support::ReadUtf16File;
using testing_support::ReportRecorder;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryFolder;
namespace fs = std::filesystem;

// Each test gets a fresh user data folder under a temporary XDG_DATA_HOME and an open log queue;
// TearDown closes the log even when a test stops part-way.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder must exist before the queue is opened.
        ASSERT_TRUE(MakeUserDataFolder());
        ASSERT_TRUE(OpenLogQueue(kProductName));
    }
    void TearDown() override { CloseDebugLog(); }

    // Builds the path of log n with two digits: 3 gives /VexolitePro3_03.log under LogsFolder, and
    // 10 gives _10.log.
    std::string logPath(unsigned number) const {
        char name[32];
        std::snprintf(name, sizeof name, "/VexolitePro3_%02u.log", number);
        return LogsFolder() + name;
    }

    // Declared before dataHome, so the folder exists when the variable points at it and is removed
    // only after the variable is restored; both exist before SetUp creates the data folder inside.
    TemporaryFolder temporary;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temporary.path()};
};

TEST_F(DebugLog, OpeningRotatesTheOlderLogsUpAndDeletesTheOldestFirst) {
    fs::create_directories(LogsFolder());
    // Logs 00 to 09 exist before opening, each with its own first line, beside a log name without
    // a number and an unrelated file.
    for (unsigned n = 0; n <= 9; ++n) std::ofstream(logPath(n)) << "log " << n;
    std::ofstream(LogsFolder() + "/VexolitePro3_ab.log") << "stray";
    std::ofstream(LogsFolder() + "/notes.txt") << "kept";

    ASSERT_TRUE(OpenDebugLog(LOGMODE_IMMEDIATE));
    // After rotation, log n holds what log n − 1 held, so file 05 reads "log 4".
    for (unsigned n = 1; n <= 9; ++n) {
        std::ifstream in(logPath(n));
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "log " + std::to_string(n - 1)) << logPath(n);
    }
    // The old 09 is deleted rather than moved to 10, so at most ten numbered logs remain.
    EXPECT_FALSE(fs::exists(logPath(10)));
    EXPECT_FALSE(fs::exists(LogsFolder() + "/VexolitePro3_ab.log"));
    EXPECT_TRUE(fs::exists(LogsFolder() + "/notes.txt"));
    CloseDebugLog();
    // The fresh log takes number 00 and ends with the closing line.
    EXPECT_NE(ReadLogText(logPath(0)).find("Log closed"), std::string::npos);
}

TEST_F(DebugLog, ImmediateModeWritesMarkHeaderLinesAndClosingLine) {
    ASSERT_TRUE(OpenDebugLog(LOGMODE_IMMEDIATE));
    WriteLogLine(2, "first %d", 1);
    WriteLogLine(2, "second\n");
    WriteLogLine(0, "%s", std::string(3000, 'x').c_str());  // longer than the stack buffer
    CloseDebugLog();

    const std::string text = ReadLogText(logPath(0));
    // The header is followed by two empty lines and the closing line is preceded by one; the
    // closing date has a comma after the day, the opening date does not.
    const std::regex expected(
        "Vexolite Pro 3 version \\d+\\.\\d+\\.\\d+\\.\\d+ 64 bit Release \\(built [A-Z][a-z]{2} [ \\d]\\d "
        "\\d{4} \\d\\d:\\d\\d:\\d\\d\\) Log opened on [A-Z][a-z]+day, [A-Z][a-z]{2} \\d\\d \\d{4} at "
        "\\d\\d:\\d\\d:\\d\\d\\.\n\n\n"
        "first 1\nsecond\nx{3000}\n"
        "\nLog closed on [A-Z][a-z]+day, [A-Z][a-z]+ \\d\\d, \\d{4} at \\d\\d:\\d\\d:\\d\\d\\.\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text.substr(0, 300);
}

TEST_F(DebugLog, TextIsWrittenAsUtf16) {
    ASSERT_TRUE(OpenDebugLog(LOGMODE_IMMEDIATE));
    // UTF-8 input holding two accented letters, a four-byte emoji and a lone 0xFF byte; the emoji
    // must come out as a surrogate pair and the bad byte as U+FFFD.
    WriteLogLine(2, "Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80 bad\xFF.");
    CloseDebugLog();
    const std::u16string units = ReadUtf16File(logPath(0));
    EXPECT_NE(units.find(u"Gr\u00FC\u00DFe \U0001F600 bad\uFFFD.\n"), std::u16string::npos);
}

TEST_F(DebugLog, ThreadedModeWritesEveryQueuedLineBeforeLogClosed) {
    ASSERT_TRUE(OpenDebugLog(LOGMODE_THREADED));
    // 4 threads of 500 lines each give 2000 lines that must all be written before the closing
    // line.
    constexpr int kThreads = 4, kLinesEach = 500;
    std::vector<std::thread> reporters;
    for (int t = 0; t < kThreads; ++t)
        reporters.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i) WriteLogLine(2, "reporter %d line %d", t, i);
        });
    for (std::thread &reporter : reporters) reporter.join();
    CloseDebugLog();

    const std::string text = ReadLogText(logPath(0));
    // The closing line's position is the marker that every queued line must precede.
    const size_t closing = text.find("\nLog closed ");
    ASSERT_NE(closing, std::string::npos);
    EXPECT_EQ(text.find('\n', closing + 1), text.size() - 1);  // the closing line is the last
    // Only each thread's own order is checked; lines of different threads may interleave.
    for (int t = 0; t < kThreads; ++t) {
        size_t previous = 0;
        for (int i = 0; i < kLinesEach; ++i) {
            const std::string line = "reporter " + std::to_string(t) + " line " + std::to_string(i) + "\n";
            const size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_LT(at, closing);
            EXPECT_GE(at, previous) << line;  // each thread's lines keep their order
            previous = at;
        }
    }
}

TEST_F(DebugLog, NoFileModeAndInvalidModesWriteNoFile) {
    ReportRecorder recorder;
    // An unknown mode fails, and the report quotes the number.
    EXPECT_FALSE(OpenDebugLog(7));
    EXPECT_TRUE(recorder.LogContains("Can't open debug log file with invalid logging mode'7'"));
    // No-file mode also returns false yet becomes the current mode; lines written while it is set
    // go nowhere.
    EXPECT_FALSE(OpenDebugLog(LOGMODE_NO_FILE));
    EXPECT_EQ(CurrentLogMode(), LOGMODE_NO_FILE);
    WriteLogLine(2, "discarded");
    CloseDebugLog();
    EXPECT_FALSE(fs::exists(logPath(0)));
    // Closing resets the mode and closes the queue that SetUp opened.
    EXPECT_EQ(CurrentLogMode(), LOGMODE_CLOSED);
    EXPECT_FALSE(LogQueueIsOpen());
}

// Each kind's line, as the log observer sees it.
TEST(DebugReportLines, EachKindHasItsFormat) {
    struct Case {
        DebugKind kind;
        int32_t errorCode;
        const char *pattern;  // after "HH:MM:SS Thread 0x...: Line N: "
    };
    // An unknown errno of 12345 gives an empty system error text, while runtime errors fall back
    // to a numbered text.
    const Case cases[] = {
        {DEBUGKIND_DEBUG, 0, "Debug Message: 'Title' - 'text 5'\n"},
        {DEBUGKIND_USER, 0, "User Message: 'Title' - 'text 5'\n"},
        {DEBUGKIND_SYSTEM_ERROR, EACCES, "System Error: 'Permission denied' : 'Title' - 'text 5'\n"},
        {DEBUGKIND_SYSTEM_ERROR, 12345, "System Error: '' : 'Title' - 'text 5'\n"},
        {DEBUGKIND_EVENT_MONITOR, 0, "Event Monitor: text 5\n"},
        {DEBUGKIND_RUNTIME_ERROR, ENOENT,
         "C Run-Time Library Error: 'No such file or directory' : 'Title' - 'text 5'\n"},
        {DEBUGKIND_RUNTIME_ERROR, 12345,
         "C Run-Time Library Error: 'Unidentified C Run-Time Library Error 12345' : 'Title' - 'text 5'\n"},
        {DEBUGKIND_TRACE, 0, "Trace Message: text 5\n"},
    };
    // Trace and event-monitor lines take no title, so they go through TraceMessage and the others
    // through ReportMessage.
    for (const Case &c : cases) {
        ReportRecorder recorder;
        DebugReport report = MakeReport(c.kind, c.errorCode);
        if (c.kind == DEBUGKIND_TRACE || c.kind == DEBUGKIND_EVENT_MONITOR)
            TraceMessage(report, "text %d", 5);
        else
            ReportMessage(report, MB_ICONERROR_FLAG, "Title", "text %d", 5);
        char prefix[64];
        // The prefix uses the line number stored in the report, so it matches whatever line
        // MakeReport recorded.
        std::snprintf(prefix, sizeof prefix, "Line %u: ", report.line);
        EXPECT_TRUE(recorder.LogContains(std::string(prefix) + c.pattern)) << c.pattern;
        // Only the user kind also shows a message; every other kind only writes to the log.
        EXPECT_EQ(recorder.messages().size(), c.kind == DEBUGKIND_USER ? 1u : 0u) << c.pattern;
    }
    // Kind 3 and kinds above 6 write nothing.
    for (int32_t silent : {3, 7}) {
        ReportRecorder recorder;
        DebugReport report = MakeReport(DebugKind(silent));
        TraceMessage(report, "nothing");
        EXPECT_FALSE(recorder.LogContains("nothing"));
    }
}

}  // namespace
