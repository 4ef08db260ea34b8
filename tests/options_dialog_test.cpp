// The options dialog on real widgets (offscreen): what OK and Cancel write, the "Please Note"
// box, the theme sent to an open main dialog; and `vexolite options` as real processes on a
// private X server: a second one brings the first to the front and opens nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "gl/drawing_settings.h"
#include "gl_test_support.h"
#include "params/color_scheme.h"
#include "temp_environment.h"
#include "ui/dialog_events.h"
#include "ui/options_dialog.h"
#include "ui/window_finder.h"
#include "x_window_stack.h"

namespace {

using testing_support::ScopedEnvironment;
using testing_support::TemporaryFolder;

// Creates one QApplication for the whole test process on the offscreen platform, which has to be
// set before construction to take effect. argc and argv are static because QApplication keeps
// references to them for as long as it lives, and the application is never deleted.
void EnsureApplication() {
    if (qApp) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vexolite_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Receives what the options dialog posts to the main dialog.
class SchemeReceiver : public QWidget {
public:
    // Stays -1 until a DLGMSG_COLOR_SCHEME message arrives, so the tests read -1 as "nothing was
    // sent".
    int32_t scheme = -1;

protected:
    // Records the wParam of the scheme message, then hands every event on to QWidget so normal
    // handling is unchanged.
    bool event(QEvent *e) override {
        if (AppMessageOf(e) == DLGMSG_COLOR_SCHEME) scheme = int32_t(static_cast<AppMessageEvent *>(e)->wParam);
        return QWidget::event(e);
    }
};

// Each test points XDG_CONFIG_HOME and XDG_DATA_HOME into its own temporary folder, so stored
// settings start empty and never touch the real user's. Members are destroyed in reverse order, so
// the environment overrides end before home_ goes.
class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        config_.emplace("XDG_CONFIG_HOME", home_.path() + "/config");
        data_.emplace("XDG_DATA_HOME", home_.path() + "/data");
    }
    // Asserts on the write so that a test never goes on against a setting that was not stored.
    void StoreDrawingSetting(uint32_t setting) {
        OpenGLDrawingSettings settings;
        settings.setting = setting;
        ASSERT_TRUE(WriteOpenGLRegistryData(settings, false));
    }
    static uint32_t StoredDrawingSetting() {
        OpenGLDrawingSettings settings;
        ReadOpenGLRegistryData(settings);
        return settings.setting;
    }
    // Runs `body` on the open dialog, answering message boxes and remembering their texts.
    bool Run(QWidget *mainDialog, const std::function<void(OptionsDialog &)> &body) {
        // A message box runs its own modal loop, so a timer polls the top-level widgets every 20
        // ms. Each visible box without an object name is recorded as "title: text" and renamed
        // "answered", so later ticks skip it. It is then closed with Ok through a queued call,
        // which runs outside this loop over the widgets.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->objectName().isEmpty()) {
                    boxes_.push_back((box->windowTitle() + ": " + box->text()).toStdString());
                    box->setObjectName("answered");
                    QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
                }
        });
        boxes.start(20);
        // Fires once ShowOptionsDialog has shown the dialog and entered its loop, so body finds it
        // visible. Capturing by reference holds because Run is still on the stack until that loop
        // ends.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = dynamic_cast<OptionsDialog *>(w); d && d->isVisible()) body(*d);
        });
        // Returns false after reject and true after accept or button 1199, which is what the tests
        // check.
        return ShowOptionsDialog(nullptr, mainDialog);
    }
    // Controls carry their numeric id as the object name, so id 1199 is found as "1199".
    static QAbstractButton *Button(OptionsDialog &d, int id) { return d.findChild<QAbstractButton *>(QString::number(id)); }

    TemporaryFolder home_;
    std::optional<ScopedEnvironment> config_, data_;
    std::vector<std::string> boxes_;
};

// Clicks in a cancelled dialog leave the pending scheme at the stored 3. Neither the scheme nor
// the drawing setting is written, and nothing is posted to the receiver.
TEST_F(OptionsDialogTest, CancelWritesNothingAndOkWritesTheThemeAndTellsTheMainDialog) {
    ASSERT_TRUE(WriteColorScheme(3));
    StoreDrawingSetting(OPTIMIZE_FOR_SPEED);
    SchemeReceiver main;
    EXPECT_FALSE(Run(&main, [](OptionsDialog &d) {
        Button(d, 1238)->click();
        Button(d, 1190)->click();
        EXPECT_EQ(d.pendingScheme(), 3);
        d.reject();
    }));
    // Delivers any posted event first, so a message sent on cancel would show up in main.scheme.
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadColorScheme(), 3);
    EXPECT_EQ(StoredDrawingSetting(), uint32_t(OPTIMIZE_FOR_SPEED));
    EXPECT_EQ(main.scheme, -1);

    // Button 1199 ends the dialog with a true result. The stored scheme and the posted message
    // both become 4.
    EXPECT_TRUE(Run(&main, [](OptionsDialog &d) {
        Button(d, 1239)->click();
        EXPECT_TRUE(Button(d, 1239)->isChecked());
        EXPECT_FALSE(Button(d, 1238)->isChecked());
        Button(d, 1199)->click();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadColorScheme(), 4);
    EXPECT_EQ(main.scheme, 4);
    EXPECT_TRUE(boxes_.empty()) << "the drawing setting did not change";
}

TEST_F(OptionsDialogTest, ANewDrawingSettingIsStoredForTheNextStartWithANote) {
    StoreDrawingSetting(OPTIMIZE_FOR_SPEED);
    // Loads the setting in force before the dialog, to show that accepting changes the stored
    // value but not gOpenGLSettings.
    LoadOpenGLDrawingSettings();
    const uint32_t inForce = gOpenGLSettings.setting;
    EXPECT_TRUE(Run(nullptr, [](OptionsDialog &d) {
        EXPECT_TRUE(static_cast<QRadioButton *>(Button(d, 1188))->isChecked());
        Button(d, 1190)->click();
        EXPECT_FALSE(static_cast<QRadioButton *>(Button(d, 1188))->isChecked());
        d.accept();
    }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Please Note: The OpenGL drawing setting you have chosen, 'Greater compatibility', "
                         "will take effect the next time the plug-in is started.");
    EXPECT_EQ(StoredDrawingSetting(), uint32_t(OPTIMIZE_FOR_COMPATIBILITY));
    EXPECT_EQ(gOpenGLSettings.setting, inForce) << "the running plug-in keeps its setting";
    LoadOpenGLDrawingSettings();  // the next start
    EXPECT_EQ(gOpenGLSettings.setting, uint32_t(OPTIMIZE_FOR_COMPATIBILITY));
}

TEST_F(OptionsDialogTest, WithoutAnOpenGLDecisionTheChoicesAreDisabledAndSchemeOneMarksSystem) {
    // With OPTIMIZE_NOT_CONFIGURED stored, all four drawing choices are disabled. Accepting stores
    // 0 and shows no note.
    StoreDrawingSetting(OPTIMIZE_NOT_CONFIGURED);
    ASSERT_TRUE(WriteColorScheme(1));
    EXPECT_TRUE(Run(nullptr, [](OptionsDialog &d) {
        for (int id : {1187, 1188, 1189, 1190}) EXPECT_FALSE(Button(d, id)->isEnabled()) << id;
        EXPECT_TRUE(Button(d, 1235)->isChecked());
        d.accept();
    }));
    EXPECT_EQ(StoredDrawingSetting(), 0u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(OptionsDialogTest, TitleHasNoBitnessAndTheGroupsFollowTheHelpButtonWithoutAGap) {
    // Built but never shown, so the check is on layout geometry only: the OpenGL group starts less
    // than 20 pixels below the help button.
    OptionsDialog d(nullptr, nullptr);
    EXPECT_EQ(d.windowTitle(), kOptionsDialogTitle);
    for (const QLabel *label : d.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains("64 bit", Qt::CaseInsensitive)) << label->text().toStdString();
    QWidget *help = d.findChild<QWidget *>("1196");
    QGroupBox *opengl = nullptr;
    for (QGroupBox *group : d.findChildren<QGroupBox *>())
        if (group->title() == "OpenGL Options") opengl = group;
    ASSERT_TRUE(help && opengl);
    EXPECT_LT(opengl->y() - help->geometry().bottom(), 20);
    // Top to bottom without overlap: OpenGL choices, the theme group, OK inside the dialog.
    EXPECT_LT(Button(d, 1189)->geometry().bottom(), opengl->geometry().bottom());
    EXPECT_LT(opengl->geometry().bottom(), d.findChild<QWidget *>("1230")->y());
    EXPECT_LT(d.findChild<QWidget *>("1230")->geometry().bottom(), Button(d, 1199)->y());
    EXPECT_LT(Button(d, 1199)->geometry().bottom(), d.height());
}

// `vexolite options` twice on a private X server.
TEST(OptionsProcess, ASecondCallBringsTheOpenDialogToTheFrontAndOpensNothing) {
    if (!testing_support::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::XvfbServer x;
    ASSERT_TRUE(x.running());
    TemporaryFolder home;
    ScopedEnvironment display("DISPLAY", x.display());
    ScopedEnvironment config("XDG_CONFIG_HOME", home.path() + "/config");
    ScopedEnvironment data("XDG_DATA_HOME", home.path() + "/data");
    ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    // The child runs the CLI with only "options". _exit(127) after a failed exec skips the atexit
    // handlers copied from the test process.
    const auto spawn = [] {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(VEXOLITE_CLI_PATH, VEXOLITE_CLI_PATH, "options", static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid;
    };
    const pid_t first = spawn();
    ASSERT_GT(first, 0);
    std::vector<unsigned long> windows;
    // Waits up to 200 × 50 ms, that is 10 s, for the first dialog to appear.
    for (int i = 0; i < 200 && windows.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        windows = FindWindowsByTitle(kOptionsDialogTitle);
    }
    ASSERT_EQ(windows.size(), 1u);
    // A cover window on top means the dialog is no longer last in the stacking order, so the
    // second call has something to raise.
    ASSERT_NE(testing_support::OpenCoverWindow(), 0u);
    EXPECT_NE(testing_support::TopLevelStack().back(), windows[0]);

    const pid_t second = spawn();
    int status = -1;
    // The second process must exit with 0 and leave exactly one dialog, now at the top of the
    // stack. WNOHANG returning 0 shows the first process is still running.
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FindWindowsByTitle(kOptionsDialogTitle).size(), 1u);
    EXPECT_EQ(testing_support::TopLevelStack().back(), windows[0]);
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first dialog stays open";

    testing_support::CloseCoverWindow();
    // Ends and reaps the first process so it does not outlive the X server that the test's
    // XvfbServer owns.
    kill(first, SIGTERM);
    waitpid(first, nullptr, 0);
}

}  // namespace
