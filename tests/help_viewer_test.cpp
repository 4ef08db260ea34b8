// The context help: which page a control leads to in each control set, and the viewer process
// the module starts (the real vexolite-help on the offscreen platform).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>

#include "help/help_viewer.h"
#include "temp_environment.h"
#include "test_support.h"

namespace {

// One expected lookup: a control ID, the control set it is asked in, and the page the table should
// give.
struct TopicCase {
    uint32_t control;
    int32_t controlSet;
    const char *topic;  // nullptr: no row, the start page opens
};

// GoogleTest prints a failing parameter with this, so a failure names the control and set rather
// than raw struct bytes.
void PrintTo(const TopicCase &c, std::ostream *out) { *out << c.control << " in set " << c.controlSet; }

class ContextHelpTable : public ::testing::TestWithParam<TopicCase> {};

TEST_P(ContextHelpTable, ChoosesThePageOfTheControlInItsControlSet) {
    const TopicCase c = GetParam();
    // A row matches only in its own set. For example, 1008 finds AngleControl.htm in set 1 but
    // nothing in set 2 or set 0, and 1192 gives MainDialog.htm in set 1 but EffectEditing.htm in
    // sets 2 and 3.
    const ContextHelpRow *row = FindContextHelpRow(ContextHelpRows(), ContextHelpRowCount(), c.control, c.controlSet);
    if (!c.topic) {
        EXPECT_EQ(row, nullptr);
        return;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->topic, c.topic);
    // Every row these cases find opens as a topic page.
    EXPECT_EQ(row->displayMode, HELPMODE_TOPIC);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ContextHelpTable,
    ::testing::Values(TopicCase{1008, 1, "AngleControl.htm"}, TopicCase{1009, 1, "AngleControl.htm"},
                      TopicCase{1192, 1, "MainDialog.htm"}, TopicCase{1192, 2, "EffectEditing.htm"},
                      TopicCase{1192, 3, "EffectEditing.htm"}, TopicCase{1, 2, "EffectEditing.htm"},
                      TopicCase{1008, 2, nullptr}, TopicCase{1250, 1, nullptr}, TopicCase{1250, 3, "EffectEditorBrightness.htm"},
                      TopicCase{1193, 2, nullptr}, TopicCase{1175, 3, "AboutBox.htm"},
                      TopicCase{40020, 2, "ViewportContextMenu.htm"}, TopicCase{40021, 1, nullptr},
                      TopicCase{1189, 2, "OpenGLDrawingOptions.htm"}, TopicCase{1200, 1, "ConfigurationDialog.htm"},
                      TopicCase{1008, 0, nullptr}));

TEST(ContextHelpTableShape, Has118RowsAnd32Topics) {
    EXPECT_EQ(ContextHelpRowCount(), 118u);
    std::set<std::string> topics;
    // The set drops duplicates, so 32 distinct topics across 118 rows means many controls share a
    // page.
    for (size_t i = 0; i < ContextHelpRowCount(); ++i) topics.insert(ContextHelpRows()[i].topic);
    EXPECT_EQ(topics.size(), 32u);
}

class HelpViewerProcess : public ::testing::Test {
protected:
    // Before each test, the module is pointed at the manual in the source tree and at the built
    // viewer program.
    void SetUp() override {
        manual_ = std::string(VEXOLITE_SOURCE_DIR) + "/docs/manual";
        SetHelpViewerLocations(manual_, VEXOLITE_HELP_PATH);
    }
    // Closing in TearDown keeps a viewer started by one test from outliving it.
    void TearDown() override { CloseHelpViewer(); }
    // waitpid with WNOHANG answers 0 only while the child is still alive; once it has exited, the
    // call reaps it and answers its pid. The pid > 0 check keeps 0 or -1 from reaching waitpid,
    // where they would stand for any child rather than one process.
    static bool Running(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // This holds QT_QPA_PLATFORM at offscreen for the fixture's lifetime, so the real viewer runs
    // without a display.
    testing_support::ScopedEnvironment platform_{"QT_QPA_PLATFORM", "offscreen"};
    std::string manual_;
};

TEST_F(HelpViewerProcess, TwoRequestsLeaveOneViewerOnTheSecondPage) {
    DisplayHTMLControlHelp(1008, 1);
    // The leading :: reaches the module's free function, not the fixture class of the same name.
    const pid_t first = ::HelpViewerProcess();
    ASSERT_GT(first, 0);
    // The document passed to the viewer is the manual folder, then "::/", then the page.
    EXPECT_EQ(LastHelpDocument(), manual_ + "::/AngleControl.htm");
    EXPECT_TRUE(Running(first));

    DisplayHTMLControlHelp(1192, 2);
    const pid_t second = ::HelpViewerProcess();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(LastHelpDocument(), manual_ + "::/EffectEditing.htm");
    // The first viewer was ended and reaped before the second started.
    EXPECT_EQ(kill(first, 0), -1);
    EXPECT_TRUE(Running(second));

    CloseHelpViewer();
    // Once the viewer is closed, the recorded process reads 0.
    EXPECT_EQ(::HelpViewerProcess(), 0);
    EXPECT_EQ(kill(second, 0), -1);
}

TEST_F(HelpViewerProcess, AControlWithoutARowOpensTheStartPage) {
    DisplayHTMLControlHelp(4242, 1);
    // With no row, the document is the manual folder alone and the viewer opens its start page.
    EXPECT_EQ(LastHelpDocument(), manual_);
    EXPECT_GT(::HelpViewerProcess(), 0);
}

TEST_F(HelpViewerProcess, MissingManualOrViewerIsLoggedToldAndStartsNothing) {
    testing_support::ReportRecorder recorder;
    SetHelpViewerLocations(manual_ + "/missing", VEXOLITE_HELP_PATH);
    DisplayHTMLControlHelp(1008, 1);
    EXPECT_EQ(::HelpViewerProcess(), 0);
    EXPECT_TRUE(recorder.LogContains("was not found"));

    SetHelpViewerLocations(manual_, manual_ + "/no-such-viewer");
    DisplayHTMLControlHelp(1008, 1);
    EXPECT_EQ(::HelpViewerProcess(), 0);
    EXPECT_TRUE(recorder.LogContains("failed to spawn"));
    // Each failed request produces one message for the user, so the two requests give two.
    ASSERT_EQ(recorder.messages().size(), 2u) << "the user is told each time";
}

// The module in the build folder finds the build's manual beside itself.
TEST(HelpViewerLocations, TheBuildsManualBesideTheProgramIsFound) {
    ASSERT_TRUE(InitializeHelpViewer());
    // This cuts the viewer path at its last slash. For example, /b/bin/vexolite-help gives /b/bin,
    // and the manual is expected at /b/bin/Manual.
    const std::string beside = std::string(VEXOLITE_HELP_PATH).substr(0, std::string(VEXOLITE_HELP_PATH).rfind('/'));
    EXPECT_EQ(HelpFilePath(), beside + "/Manual");
}

}  // namespace
