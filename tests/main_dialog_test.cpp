// The main dialog on real widgets (offscreen platform): the filter runs in this process through
// PluginMain and opens its dialog; each test acts on the dialog from inside its modal loop, as
// a user would, and checks what the dialog and the host end up with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "files/image_files.h"
#include "host/plugin_globals.h"
#include "hostkit/host_session.h"
#include "ui/zoom_steps.h"
#include "params/color_scheme.h"
#include "params/ui_settings.h"
#include "ui/color_schemes.h"
#include "detect/effect_visibility.h"
#include "detect/light_source_table.h"
#include "params/parameter_set.h"
#include "temp_environment.h"
#include "ui/dialog_events.h"
#include "ui/main_dialog.h"
#include "ui/proxy_window.h"

extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

QApplication *Application() {
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance()) ? qobject_cast<QApplication *>(QCoreApplication::instance()) : [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vexolite_tests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

struct SeenMessage {
    QString title, text;
};

// Answers Qt's file dialog as a user would: goes to the file's folder, types its name and
// accepts. While the dialog stays open with nothing over it the answer is given again (a
// dialog still listing its folder can take the first one as a change of folder).
class FileDialogUser {
public:
    explicit FileDialogUser(QString path) : path_(std::move(path)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(20);
    }
    QString title, folder;  // of the dialog as it opened

private:
    void Poll() {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || (clock_.isValid() && clock_.elapsed() < 300)) return;
        if (!clock_.isValid()) title = dialog->windowTitle(), folder = dialog->directory().absolutePath();
        clock_.restart();
        const QFileInfo info(path_);
        dialog->setDirectory(info.absolutePath());
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit")) name->setText(info.fileName());
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
    QString path_;
    QTimer timer_;
    QElapsedTimer clock_;
};

class MainDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Application();
        folder_ = new testing_support::TemporaryFolder;
        field_ = folder_->path() + "/field.tif";
        const std::string command = std::string(VEXOLITE_STARFIELD_PATH) + " " + field_ +
                                    " --width 320 --height 240 --stars 60 --seed 7 --depth 8 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        home_.emplace();
        config_.emplace("XDG_CONFIG_HOME", home_->path() + "/config");
        data_.emplace("XDG_DATA_HOME", home_->path() + "/data");
        std::string error;
        ASSERT_TRUE(ReadImageFile(field_, document_, error)) << error;
    }
    void TearDown() override {
        config_.reset();
        data_.reset();
        home_.reset();
    }
    std::string ParametersFolder() const { return home_->path() + "/data/Norvane/VexolitePro3/Parameters/"; }

    // Runs the filter with its dialog; `body` runs inside the dialog's loop and ends it (or
    // the dialog is cancelled when it returns without doing so). Message boxes are answered
    // with their default button and remembered.
    int16_t RunDialog(const std::function<void(MainDialog &)> &body) {
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && !box->property("answered").toBool()) {
                    messages_.push_back({box->windowTitle(), box->text()});
                    box->setProperty("answered", true);
                    QAbstractButton *yes = box->button(QMessageBox::Yes);
                    QAbstractButton *ok = box->button(QMessageBox::Ok);
                    QAbstractButton *answer = yes ? yes : ok;
                    QMetaObject::invokeMethod(box, [answer] { if (answer) answer->click(); }, Qt::QueuedConnection);
                }
        });
        boxes.start(20);
        // The body runs once the dialog shows (message boxes may come first).
        bool ran = false;
        QTimer opener;
        QObject::connect(&opener, &QTimer::timeout, [&] {
            if (ran) return;
            MainDialog *dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = dynamic_cast<MainDialog *>(w); d && d->isVisible()) dialog = d;
            if (!dialog || QApplication::activeModalWidget() != dialog) return;
            ran = true;
            opener.stop();
            dialog->activateWindow();
            QApplication::setActiveWindow(dialog);
            body(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        opener.start(20);
        hostkit::HostOptions options;
        options.interactive = true;
        hostkit::HostSession session(state_, document_, options);
        return session.Run(&PluginMain, true);
    }

    static QLineEdit *Edit(MainDialog &d, int id) { return d.findChild<QLineEdit *>(QString::number(id)); }
    static QSlider *Trackbar(MainDialog &d, int id) { return d.findChild<QSlider *>(QString::number(id)); }
    // Types into an edit field as a user does: focus, select its text, type.
    static void Type(MainDialog &d, int id, const char *text) {
        QLineEdit *edit = Edit(d, id);
        QApplication::setActiveWindow(&d);  // back from a file dialog
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Waits until the frame on screen is the last one rendered and was made with an Intensity of
    // `intensity`; returns the frames rendered by then. A frame of an earlier value still in
    // flight is waited out: the render thread renders its requests in order.
    static uint64_t WaitForFrameOfIntensity(MainDialog &d, int intensity) {
        ProxyWindow *proxy = d.proxy();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return proxy->framesRendered() >= 1 && proxy->framesShown() == proxy->framesRendered() &&
                       proxy->lastFrameSettings().intensity == intensity && !proxy->frame().isNull();
            },
            20000))
            << "Intensity " << intensity;
        return proxy->framesRendered();
    }

    static inline testing_support::TemporaryFolder *folder_ = nullptr;
    static inline std::string field_;
    std::optional<testing_support::TemporaryFolder> home_;
    std::optional<testing_support::ScopedEnvironment> config_, data_;
    hostkit::Document document_;
    hostkit::HostState state_;
    std::vector<SeenMessage> messages_;
};

// Typing into the edit fields stores the scaled, truncated and clamped value and moves the
// trackbar; keys step by the row's steps; letters are refused.
TEST_F(MainDialogTest, EditFieldsAndTrackbarsStayInStepWithinTheirRanges) {
    struct Case {
        int edit, trackbar;
        const char *typed;
        int stored;
    };
    const Case cases[] = {
        {1009, 1008, "12.5", 125},   {1009, 1008, "-999", -1800}, {1025, 1026, "500", 100},
        {1011, 1010, "0", 1},        {1013, 1012, "-40", -40},    {1009, 1008, "7.29", 72},
    };
    const int16_t result = RunDialog([&](MainDialog &d) {
        for (const Case &c : cases) {
            QLineEdit *edit = Edit(d, c.edit);
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, c.typed);
            EXPECT_EQ(Trackbar(d, c.trackbar)->value(), c.stored) << c.typed;
        }
        // Letters are refused; digits, sign and point are taken.
        QLineEdit *angle = Edit(d, 1009);
        angle->setFocus();
        angle->selectAll();
        QTest::keyClicks(angle, "3w");
        EXPECT_EQ(angle->text(), "3");
        // Losing the focus shows the stored value with the row's decimals.
        Edit(d, 1005)->setFocus();
        EXPECT_EQ(angle->text(), "3.0");
        // Up, Ctrl+Up and Page Up step by the small, larger and page steps of Intensity.
        QLineEdit *intensity = Edit(d, 1005);
        const int start = Trackbar(d, 1004)->value();
        QTest::keyClick(intensity, Qt::Key_Up);
        QTest::keyClick(intensity, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(intensity, Qt::Key_PageUp);
        EXPECT_EQ(Trackbar(d, 1004)->value(), std::min(100, start + 1 + 10 + 10));
        QTest::keyClick(intensity, Qt::Key_PageDown);
        EXPECT_EQ(intensity->text().toInt(), Trackbar(d, 1004)->value());
        // Moving a trackbar shows its value in the edit field.
        Trackbar(d, 1016)->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(Edit(d, 1017)->text().toInt(), Trackbar(d, 1016)->value());
        d.accept();
    });
    EXPECT_EQ(result, 0);
}

// The accelerator table, key by key, on the active dialog.
TEST_F(MainDialogTest, AcceleratorKeysDoWhatTheTableSays) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool(MainDialog &)> holds;
        const char *what;
    };
    const auto focused = [](int id) {
        return [id](MainDialog &d) { return QApplication::focusWidget() == d.findChild<QWidget *>(QString::number(id)); };
    };
    const Case cases[] = {
        {Qt::Key_Q, {}, focused(1025), "Q focuses Quantity"},
        {Qt::Key_A, {}, focused(1009), "A focuses Angle"},
        {Qt::Key_G, {}, focused(1027), "G focuses Ring Flare Intensity"},
        {Qt::Key_D, {}, focused(1040), "D focuses the preview"},
        {Qt::Key_H, {}, [](MainDialog &d) { return d.proxy()->tool() == TOOL_PAN; }, "H selects Pan"},
        {Qt::Key_Z, {}, [](MainDialog &d) { return d.proxy()->tool() == TOOL_ZOOM; }, "Z selects Zoom"},
        {Qt::Key_P, {}, [](MainDialog &d) { return !d.findChild<QCheckBox *>("1002")->isChecked(); }, "P unchecks Preview"},
        {Qt::Key_O, {}, [](MainDialog &d) { return d.findChild<QCheckBox *>("1122")->isChecked(); }, "O checks Effects Only"},
        {Qt::Key_1, Qt::ControlModifier, [](MainDialog &d) { return d.proxy()->zoom() == 100.0 && !d.fitInView(); }, "Ctrl+1: 100%"},
        {Qt::Key_Equal, Qt::ControlModifier, [](MainDialog &d) { return d.proxy()->zoom() == 200.0; }, "Ctrl+=: one step in"},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, [](MainDialog &d) { return d.proxy()->zoom() == 300.0; }, "Ctrl+pad plus"},
        {Qt::Key_Minus, Qt::ControlModifier, [](MainDialog &d) { return d.proxy()->zoom() == 200.0; }, "Ctrl+-: one step out"},
        {Qt::Key_0, Qt::ControlModifier, [](MainDialog &d) { return d.fitInView() && d.proxy()->zoom() == d.proxy()->FitZoom(); }, "Ctrl+0 fits"},
        {Qt::Key_0, Qt::ControlModifier, [](MainDialog &d) { return !d.fitInView(); }, "Ctrl+0 again: fit off"},
    };
    const int16_t result = RunDialog([&](MainDialog &d) {
        for (const Case &c : cases) {
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &d;
            QTest::keyClick(target, c.key, c.modifiers);
            EXPECT_TRUE(c.holds(d)) << c.what;
        }
        // Alt held turns Cancel into Reset, which restores Initial Settings without closing.
        auto *cancel = d.findChild<QPushButton *>("2");
        Edit(d, 1005)->setFocus();
        Edit(d, 1005)->selectAll();
        QTest::keyClicks(Edit(d, 1005), "77");
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return cancel->text() == "Reset"; }, 2000));
        cancel->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(Trackbar(d, 1004)->value(), 77);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return cancel->text() == "Cancel"; }, 2000));
        // Ctrl+R resets as well, for window managers that take Alt.
        const int initial = Trackbar(d, 1004)->value();
        Type(d, 1005, "66");
        ASSERT_EQ(Trackbar(d, 1004)->value(), 66);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(Trackbar(d, 1004)->value(), initial);
        EXPECT_TRUE(d.isVisible());
        d.accept();
    });
    EXPECT_EQ(result, 0);
}

// Growing the dialog moves OK with the right edge, the zoom controls with the bottom edge and
// grows the preview in both directions.
TEST_F(MainDialogTest, ResizingFollowsTheLayoutMasks) {
    RunDialog([&](MainDialog &d) {
        QWidget *ok = d.findChild<QWidget *>("1"), *zoom = d.findChild<QWidget *>("1085"), *proxy = d.proxy();
        const QRect okBefore = ok->geometry(), zoomBefore = zoom->geometry(), proxyBefore = proxy->geometry();
        d.resize(d.size() + QSize(100, 50));
        QApplication::processEvents();
        EXPECT_EQ(ok->geometry(), okBefore.translated(100, 0));
        EXPECT_EQ(zoom->geometry(), zoomBefore.translated(0, 50));
        EXPECT_EQ(proxy->geometry().size(), proxyBefore.size() + QSize(100, 50));
    });
}

// While the dialog is being sized or moved the render thread renders for the new size but the
// window keeps showing the frame it had; when the application loses activation, or no change
// comes for a while, the move or size ends and the window shows the last frame, of the new size.
TEST_F(MainDialogTest, SizingAndMovingHoldFramesBackUntilTheyEnd) {
    RunDialog([&](MainDialog &d) {
        WaitForFrameOfIntensity(d, Trackbar(d, 1004)->value());
        ProxyWindow *proxy = d.proxy();
        const QSize before = proxy->frame().size();
        ASSERT_FALSE(before.isEmpty());
        const uint64_t rendered = proxy->framesRendered();
        // A drag of the size grip that pauses as long as the renderings take.
        d.SetSizeMoveQuietTime(60000);
        for (int step = 1; step <= 4; ++step) {
            d.resize(d.size() + QSize(20, 10));
            QApplication::processEvents();
            EXPECT_TRUE(proxy->task()->SizeMoveInProgress) << step;
        }
        const QSize grown = proxy->size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->framesRendered() > rendered; }, 20000));
        QTest::qWait(100);
        EXPECT_EQ(proxy->frame().size(), before);
        QApplication::setActiveWindow(nullptr);
        EXPECT_FALSE(proxy->task()->SizeMoveInProgress);
        EXPECT_TRUE(QTest::qWaitFor([&] { return proxy->frame().size() == grown; }, 20000));
        QApplication::setActiveWindow(&d);

        // A move ends by itself once no new position comes.
        d.SetSizeMoveQuietTime(100);
        d.move(d.pos() + QPoint(15, 5));
        QApplication::processEvents();
        EXPECT_TRUE(proxy->task()->SizeMoveInProgress);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !proxy->task()->SizeMoveInProgress; }, 5000));
    });
}

// Each change of a setting brings exactly one new frame once it is made, and the frame shows
// the change; a burst of changes ends on the frame of its last value.
TEST_F(MainDialogTest, EachChangeRendersOneFrameThatShowsIt) {
    RunDialog([&](MainDialog &d) {
        const uint64_t frames = WaitForFrameOfIntensity(d, Trackbar(d, 1004)->value());
        const QImage before = d.proxy()->frame();
        QLineEdit *intensity = Edit(d, 1005);
        intensity->setFocus();
        intensity->selectAll();
        QTest::keyClicks(intensity, "9");  // one change: 9
        const uint64_t after = WaitForFrameOfIntensity(d, 9);
        EXPECT_EQ(after, frames + 1);
        const QImage changed = d.proxy()->frame();
        EXPECT_NE(changed, before);

        // A burst that ends on 9 again renders no more than the frame in flight and the last.
        for (const char *v : {"1", "20", "35", "60", "80", "99", "9"}) {
            intensity->selectAll();
            QTest::keyClicks(intensity, v);
        }
        // The burst's first value may be rendered before the rest arrive: wait for a frame past it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.proxy()->framesRendered() > after; }, 20000));
        const uint64_t burst = WaitForFrameOfIntensity(d, 9);
        EXPECT_LE(burst, after + 2);
        EXPECT_EQ(d.proxy()->frame(), changed);
        d.reject();
    });
}

// Saving, choosing, loading and deleting named settings files through the settings menu; the
// file dialog's answer is the path the test chooses.
TEST_F(MainDialogTest, SettingsSelectorSavesLoadsAndDeletesFiles) {
    const std::string comet = ParametersFolder() + "Comet.vxs", elsewhere = home_->path() + "/Elsewhere.vxs";
    RunDialog([&](MainDialog &d) {
        std::vector<SettingsFileQuestion> asked;
        QString next;
        d.SetSettingsFileChooser([&](const SettingsFileQuestion &q) {
            asked.push_back(q);
            return std::exchange(next, QString());
        });
        const auto choose = [&](const std::string &path, void (MainDialog::*command)()) {
            next = QString::fromStdString(path);
            (d.*command)();
        };
        QComboBox *selector = d.selector();
        EXPECT_EQ(selector->itemText(0), "Default Settings");
        EXPECT_EQ(selector->itemText(1), "Initial Settings");
        Type(d, 1005, "33");
        choose(comet, &MainDialog::SaveSettings);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, "Save Vexolite Pro 3 Parameter File");
        EXPECT_EQ(QDir::cleanPath(asked[0].folder), QDir::cleanPath(QString::fromStdString(ParametersFolder())));
        EXPECT_EQ(std::filesystem::file_size(comet), 255u);
        EXPECT_EQ(selector->currentText(), "Comet");
        // A change clears the selection; choosing the entry restores its values.
        Type(d, 1005, "80");
        EXPECT_EQ(selector->currentIndex(), -1);
        d.ApplySelectorEntry(selector->findText("Comet"));
        EXPECT_EQ(Trackbar(d, 1004)->value(), 33);
        // Saving under an existing name replaces its entry; an entry saved later takes its
        // alphabetical place.
        choose(comet, &MainDialog::SaveSettings);
        choose(ParametersFolder() + "aurora.vxs", &MainDialog::SaveSettings);
        EXPECT_EQ(selector->count(), 4);
        EXPECT_EQ(selector->itemText(2), "aurora");
        EXPECT_EQ(selector->itemText(3), "Comet");
        // Saving elsewhere writes the file only; loading it from there imports it.
        Type(d, 1005, "44");
        choose(elsewhere, &MainDialog::SaveSettings);
        EXPECT_TRUE(std::filesystem::exists(elsewhere));
        EXPECT_EQ(selector->count(), 4);
        d.ApplySelectorEntry(0);
        choose(elsewhere, &MainDialog::LoadSettings);
        EXPECT_EQ(asked.back().title, "Load Vexolite Pro 3 Parameter File");
        EXPECT_EQ(Trackbar(d, 1004)->value(), 44);
        EXPECT_EQ(selector->currentIndex(), -1);
        // Loading a file of the Parameters folder selects its entry; cancelling does nothing.
        choose(comet, &MainDialog::LoadSettings);
        EXPECT_EQ(selector->currentText(), "Comet");
        EXPECT_EQ(Trackbar(d, 1004)->value(), 33);
        choose("", &MainDialog::LoadSettings);
        EXPECT_EQ(selector->currentText(), "Comet");
        // Deleting asks first, then removes entry and file.
        d.DeleteSettings();
        EXPECT_EQ(selector->findText("Comet"), -1);
        EXPECT_FALSE(std::filesystem::exists(comet));
        d.accept();
    });
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back().title, "Delete Vexolite Pro 3 Parameter File");
    EXPECT_EQ(messages_.back().text, "The Vexolite Pro 3 saved parameter file 'Comet.vxs' will be deleted.");
}

// Loading a file that is gone or too short changes nothing; a short file is reported (and
// moved into its Damaged folder when it lies in the Parameters folder, kept where it lies elsewhere).
TEST_F(MainDialogTest, LoadingAMissingOrCorruptFileLeavesTheSettingsAlone) {
    struct Case {
        const char *name;
        bool inParametersFolder, corrupt;
        const char *message;  // empty: none
    };
    const Case cases[] = {
        {"Gone", false, false, ""},
        {"GoneHere", true, false, ""},
        {"Short", false, true, "is invalid and cannot be used."},
        {"ShortHere", true, true, "is invalid and cannot be used. It has been moved to "},
    };
    RunDialog([&](MainDialog &d) {
        std::filesystem::create_directories(ParametersFolder());
        Type(d, 1005, "27");
        const int entries = d.selector()->count();
        for (const Case &c : cases) {
            const std::string path = (c.inParametersFolder ? ParametersFolder() : home_->path() + "/") + c.name + ".vxs";
            if (c.corrupt) std::ofstream(path) << "0123456789";
            messages_.clear();
            d.SetSettingsFileChooser([&](const SettingsFileQuestion &) { return QString::fromStdString(path); });
            d.LoadSettings();
            EXPECT_EQ(Trackbar(d, 1004)->value(), 27) << c.name;
            EXPECT_EQ(d.selector()->count(), entries) << c.name;
            if (*c.message) {
                ASSERT_EQ(messages_.size(), 1u) << c.name;
                EXPECT_EQ(messages_[0].title, "Invalid Parameter Set");
                // In the Parameters folder the file is moved into its Damaged folder.
                const std::string moved = c.inParametersFolder ? ParametersFolder() + "Damaged/" + c.name + ".vxs." : "";
                EXPECT_EQ(messages_[0].text, QString("Your Parameter Set file '%1' %2%3")
                                                 .arg(QString::fromStdString(path), c.message, QString::fromStdString(moved)));
                EXPECT_EQ(std::filesystem::exists(path), !c.inParametersFolder) << c.name;
            } else {
                EXPECT_TRUE(messages_.empty()) << c.name;
            }
        }
        d.accept();
    });
}

// The settings menu's own file dialogs (Qt's), answered as a user would: go to the folder,
// type the name, press Save or Open; replacing a file is confirmed first.
TEST_F(MainDialogTest, SettingsFileDialogsAnswerAsAUserWould) {
    const std::string comet = ParametersFolder() + "Comet.vxs", elsewhere = home_->path() + "/Elsewhere.vxs";
    std::filesystem::create_directories(ParametersFolder());
    RunDialog([&](MainDialog &d) {
        Type(d, 1005, "33");
        {
            FileDialogUser user(QString::fromStdString(comet));
            d.SaveSettings();
            EXPECT_EQ(user.title, "Save Vexolite Pro 3 Parameter File");
            EXPECT_EQ(QDir::cleanPath(user.folder), QDir::cleanPath(QString::fromStdString(ParametersFolder())));
        }
        EXPECT_EQ(d.selector()->currentText(), "Comet");
        std::filesystem::copy_file(comet, elsewhere);
        Type(d, 1005, "50");
        {
            FileDialogUser user(QString::fromStdString(comet));  // exists: confirmed, then replaced
            d.SaveSettings();
        }
        Type(d, 1005, "70");
        {
            FileDialogUser user(QString::fromStdString(elsewhere));
            d.LoadSettings();
            EXPECT_EQ(user.title, "Load Vexolite Pro 3 Parameter File");
        }
        EXPECT_EQ(Trackbar(d, 1004)->value(), 33);
        d.ApplySelectorEntry(d.selector()->findText("Comet"));
        EXPECT_EQ(Trackbar(d, 1004)->value(), 50);
        d.accept();
    });
    ASSERT_FALSE(messages_.empty());
    EXPECT_TRUE(messages_[0].text.contains("already exists")) << messages_[0].text.toStdString();
}

// A 10-byte file and a file of an obsolete version in the Parameters folder are reported when
// the selector is filled, moved into its "Damaged" folder (a damaged file already there is
// kept), and not listed; the dialog opens regardless.
TEST_F(MainDialogTest, UnreadableSettingsFilesAreMovedAsideNotDeleted) {
    const std::string folder = ParametersFolder(), damaged = folder + "Damaged/";
    std::filesystem::create_directories(damaged);
    std::ofstream(damaged + "Broken.vxs") << "earlier";
    std::ofstream(folder + "Broken.vxs") << "0123456789";
    std::string obsolete(255, '\0');
    obsolete[0] = 1;  // major version 1: too old to convert
    std::ofstream(folder + "Old.vxs", std::ios::binary) << obsolete;
    bool opened = false;
    RunDialog([&](MainDialog &d) {
        opened = true;
        EXPECT_EQ(d.selector()->findText("Broken"), -1);
        EXPECT_EQ(d.selector()->findText("Old"), -1);
        d.accept();
    });
    EXPECT_TRUE(opened);
    EXPECT_FALSE(std::filesystem::exists(folder + "Broken.vxs"));
    EXPECT_TRUE(std::filesystem::exists(damaged + "Broken 2.vxs"));
    EXPECT_EQ(std::filesystem::file_size(damaged + "Broken.vxs"), 7u) << "the earlier damaged file is kept";
    EXPECT_FALSE(std::filesystem::exists(folder + "Old.vxs"));
    EXPECT_TRUE(std::filesystem::exists(damaged + "Old.vxs"));
    ASSERT_EQ(messages_.size(), 2u);
    for (const SeenMessage &m : messages_) {
        const bool invalid = m.title == "Invalid Parameter Set";
        EXPECT_TRUE(invalid || m.title == "Parameter Set Conversion") << m.title.toStdString();
        EXPECT_TRUE(m.text.contains(invalid ? "is invalid and cannot be used. It has been moved to " + QString::fromStdString(damaged)
                                            : "cannot be converted. It has been moved to " + QString::fromStdString(damaged)))
            << m.text.toStdString();
    }
}

// The colour scheme chosen in one run is the scheme of the next.
TEST_F(MainDialogTest, ColorSchemePersistsAcrossRuns) {
    RunDialog([&](MainDialog &d) {
        EXPECT_EQ(d.colorScheme(), kDefaultColorScheme);
        AppMessageEvent pick(DLGMSG_COLOR_SCHEME, 2, 0);
        QApplication::sendEvent(&d, &pick);
        EXPECT_EQ(d.palette().color(QPalette::Window), QColor(0x34, 0x34, 0x34));
        d.accept();
    });
    RunDialog([&](MainDialog &d) {
        EXPECT_EQ(d.colorScheme(), 2);
        EXPECT_EQ(d.palette().color(QPalette::Window), QColor(0x34, 0x34, 0x34));
        d.accept();
    });
}

// With the System theme the dialog follows a desktop switch between light and dark at once.
TEST_F(MainDialogTest, TheSystemThemeFollowsTheDesktop) {
    ASSERT_TRUE(WriteColorScheme(0));
    const QPalette light = QApplication::palette();
    RunDialog([&](MainDialog &d) {
        const int32_t before = d.colorScheme();
        ASSERT_LT(before, 2);
        QPalette dark = light;
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
            dark.setColor(role, QColor(30, 30, 30));
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            dark.setColor(role, QColor(230, 230, 230));
        QApplication::setPalette(dark);
        QApplication::processEvents();
        EXPECT_EQ(d.colorScheme(), 1);
        EXPECT_LT(d.palette().color(QPalette::Window).lightness(), 80);
        QApplication::setPalette(light);
        QApplication::processEvents();
        EXPECT_EQ(d.colorScheme(), before);
    });
    QApplication::setPalette(light);
}

// The preview's context menu wears the dialog's scheme (a menu is a window of its own).
TEST_F(MainDialogTest, ThePreviewMenuWearsTheScheme) {
    RunDialog([&](MainDialog &d) {
        AppMessageEvent pick(DLGMSG_COLOR_SCHEME, 2, 0);  // Very Dark
        QApplication::sendEvent(&d, &pick);
        QColor shown;
        QTimer::singleShot(100, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible() && menu->objectName() == "PreviewMenu") {
                    shown = menu->palette().color(QPalette::Window);
                    menu->close();
                }
        });
        d.proxy()->onContextMenu(d.proxy()->mapToGlobal(d.proxy()->rect().center()));
        EXPECT_EQ(shown, d.palette().color(QPalette::Window));
        EXPECT_LT(shown.lightness(), 80);
    });
}

// Cancel leaves -128 and the image as it was; an error from another thread closes the dialog
// with that error, image untouched too.
TEST_F(MainDialogTest, CancelAndWorkerErrorsCloseWithoutTouchingTheImage) {
    const hostkit::PixelBytes original = document_.pixels;
    EXPECT_EQ(RunDialog([](MainDialog &d) { d.reject(); }), -128);
    EXPECT_TRUE(document_.pixels == original);

    const int16_t result = RunDialog([](MainDialog &d) {
        std::thread worker([] { SetResultIfNoError(-1715); });
        worker.join();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 5000));
    });
    EXPECT_EQ(result, -1715);
    EXPECT_TRUE(document_.pixels == original);
}

// The choices a user makes in the dialog are kept as they change, whichever way the dialog
// closes: the tool (Hide, taken once the stars are found) and Preview come back at the next run.
// A new user starts with Zoom.
TEST_F(MainDialogTest, ToolAndPreviewChoicesAreKeptAsTheyChange) {
    RunDialog([&](MainDialog &d) {
        EXPECT_EQ(d.proxy()->tool(), TOOL_ZOOM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.findChild<QToolButton *>("1123")->isEnabled(); }, 20000));
        QTest::keyClick(&d, Qt::Key_X);
        QTest::keyClick(&d, Qt::Key_P);
        UISettings saved = kDefaultUISettings;
        ASSERT_TRUE(ReadUISettings(saved));
        EXPECT_EQ(saved.proxyTool, TOOL_HIDE - 1);
        EXPECT_EQ(saved.previewChecked, 0);
        d.reject();
    });
    RunDialog([&](MainDialog &d) {
        EXPECT_FALSE(d.findChild<QCheckBox *>("1002")->isChecked());
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.proxy()->tool() == TOOL_HIDE; }, 20000));
        EXPECT_TRUE(d.findChild<QToolButton *>("1123")->isChecked());
        d.accept();
    });
}

// OK keeps the client rectangle (the window manager's frame is not part of it); a rectangle
// off every screen is brought onto the nearest one. (The end-to-end test reopens it under a
// window manager.)
TEST_F(MainDialogTest, OkKeepsTheClientRectangleAndAnOffScreenOneComesBack) {
    QRect left;
    RunDialog([&](MainDialog &d) {
        d.setGeometry(QRect(QPoint(40, 50), d.size() + QSize(30, 20)));
        QApplication::processEvents();
        left = d.geometry();
        d.accept();
    });
    UISettings saved = kDefaultUISettings;
    ASSERT_TRUE(ReadUISettings(saved));
    EXPECT_EQ(QRect(QPoint(saved.dialogRect[0], saved.dialogRect[1]), QPoint(saved.dialogRect[2] - 1, saved.dialogRect[3] - 1)),
              left);
    saved.dialogRect[0] += 20000, saved.dialogRect[2] += 20000;
    ASSERT_TRUE(WriteUISettings(saved));
    RunDialog([&](MainDialog &d) {
        const QRect area = d.screen()->availableGeometry();
        EXPECT_LE((d.geometry().center() - area.center()).manhattanLength(), 2);
        EXPECT_EQ(d.size(), left.size().boundedTo(area.size() - QSize(1, 1)).expandedTo(d.minimumSize()));
        d.reject();
    });
}

// Opens the preview's context menu at `at` and chooses `path` ("Zoom Level/800%").
void ChooseFromPreviewMenu(MainDialog &d, const QPoint &at, const QString &path) {
    bool chosen = false;
    QTimer::singleShot(50, [&] {
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "PreviewMenu");
        QAction *found = nullptr;
        for (const QString &part : path.split('/')) {
            found = nullptr;
            for (QAction *a : menu->actions())
                if (a->text().remove('&').section('\t', 0, 0) == part) found = a;
            ASSERT_NE(found, nullptr) << part.toStdString();
            if (found->menu()) menu = found->menu();
        }
        EXPECT_TRUE(found->isEnabled()) << path.toStdString();
        found->trigger();
        chosen = true;
        while (QWidget *popup = QApplication::activePopupWidget()) popup->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, d.proxy()->mapToGlobal(at));
    QApplication::sendEvent(d.proxy(), &event);
    EXPECT_TRUE(chosen) << path.toStdString();
}

// The image point under a client point while the image is larger than the view.
QPointF ImagePointAt(const ProxyWindow &p, const QPoint &at) {
    return QPointF(at.x() - 1 + p.scrollPosition().x(), at.y() - 1 + p.scrollPosition().y()) / (p.zoom() / 100.0);
}

TEST_F(MainDialogTest, PreviewMenuZoomsAboutTheClickedPoint) {
    RunDialog([&](MainDialog &d) {
        ProxyWindow *p = d.proxy();
        p->ZoomAt(400.0);
        const QPoint at(p->width() / 4, p->height() / 3);
        for (const auto &[path, zoom] : {std::pair{"Zoom In Here", 600.0}, std::pair{"Zoom Out Here", 400.0},
                                         std::pair{"Zoom Level/800%", 800.0}}) {
            const QPointF before = ImagePointAt(*p, at);
            ChooseFromPreviewMenu(d, at, path);
            EXPECT_EQ(p->zoom(), zoom) << path;
            const QPointF after = ImagePointAt(*p, at);
            EXPECT_NEAR(after.x(), before.x(), 1.0) << path;
            EXPECT_NEAR(after.y(), before.y(), 1.0) << path;
            EXPECT_FALSE(d.fitInView());
        }
    });
}

int64_t StarsWithEffects(const LightSourceTable &table) {
    int64_t n = 0;
    for (int64_t i = 0; i < table.count; ++i) n += table.Entries()[i].kind != LIGHTSOURCE_REJECTED;
    return n;
}

TEST_F(MainDialogTest, PreviewMenuOffersTheToolsAndHidesOrShowsEveryEffect) {
    RunDialog([&](MainDialog &d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.findChild<QToolButton *>("1123")->isEnabled(); }, 20000));
        const QPoint at = d.proxy()->rect().center();
        ChooseFromPreviewMenu(d, at, "Pan Tool");
        EXPECT_EQ(d.proxy()->tool(), TOOL_PAN);
        ChooseFromPreviewMenu(d, at, "Edit Tool");
        EXPECT_EQ(d.proxy()->tool(), TOOL_EDIT);
        EXPECT_TRUE(d.findChild<QToolButton *>("1245")->isChecked());

        const int64_t shown = StarsWithEffects(d.table());
        ASSERT_GT(shown, 0);
        const uint64_t frames = WaitForFrameOfIntensity(d, Trackbar(d, 1004)->value());
        ChooseFromPreviewMenu(d, at, "Hide All Effects");
        EXPECT_EQ(StarsWithEffects(d.table()), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.proxy()->framesRendered() > frames; }, 20000)) << "a frame without them";
        ChooseFromPreviewMenu(d, at, "Show All Hidden Effects");
        EXPECT_EQ(StarsWithEffects(d.table()), shown);
    });
}

// The preview's daily gestures, through real mouse and key events on the preview: the pan tool
// drags the image with the pointer; a zoom click zooms a step about the clicked point and a zoom
// drag fills the view with the rectangle; the keys scroll by a pixel, ten and a page and Home
// goes to the top left; a drag held past an edge scrolls that way; a Hide drag over the whole
// view hides every effect and a Show drag brings them back.
TEST_F(MainDialogTest, PreviewGesturesPanZoomScrollHideAndShow) {
    RunDialog([&](MainDialog &d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.findChild<QToolButton *>("1123")->isEnabled(); }, 20000));
        ProxyWindow *p = d.proxy();
        const auto send = [&](QEvent::Type type, const QPoint &at, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), QPointF(p->mapToGlobal(at)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(p, &event);
        };
        const auto drag = [&](const QPoint &from, const QPoint &to) {
            send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        };
        const auto imageAt = [&](const QPoint &at) {
            const double z = p->zoom() / 100.0;
            return QPointF((at.x() - 1 + p->scrollPosition().x()) / z, (at.y() - 1 + p->scrollPosition().y()) / z);
        };
        p->ZoomAt(400.0);
        const QPoint centre = p->rect().center();

        d.SelectTool(TOOL_PAN);
        QPoint scroll = p->scrollPosition();
        drag(centre, centre - QPoint(30, 20));
        EXPECT_EQ(p->scrollPosition(), scroll + QPoint(30, 20)) << "the image follows the pointer";

        d.SelectTool(TOOL_ZOOM);
        const QPoint click = centre + QPoint(40, -30);
        const QPointF under = imageAt(click);
        send(QEvent::MouseButtonPress, click, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, click, Qt::NoButton);
        EXPECT_EQ(p->zoom(), ZoomInStep(400.0));
        EXPECT_NEAR(imageAt(click).x(), under.x(), 1.0);
        EXPECT_NEAR(imageAt(click).y(), under.y(), 1.0);
        const double before = p->zoom();
        const QRect box(centre - QPoint(40, 30), QSize(80, 60));
        const QPointF boxCentre = imageAt(box.center());
        drag(box.topLeft(), box.bottomRight());
        EXPECT_GT(p->zoom(), before);
        EXPECT_NEAR(imageAt(QPoint(1 + p->viewSize().width() / 2, 1 + p->viewSize().height() / 2)).x(), boxCentre.x(), 2.0);

        p->ZoomAt(400.0);
        p->setFocus();
        scroll = p->scrollPosition();
        QTest::keyClick(p, Qt::Key_Right);
        EXPECT_EQ(p->scrollPosition(), scroll + QPoint(1, 0));
        QTest::keyClick(p, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(p->scrollPosition(), scroll + QPoint(1, 10));
        QTest::keyClick(p, Qt::Key_Home);
        EXPECT_EQ(p->scrollPosition(), QPoint(0, 0));
        QTest::keyClick(p, Qt::Key_PageDown);
        EXPECT_EQ(p->scrollPosition(), QPoint(0, std::min(p->viewSize().height(), p->scrollRange().height())));

        // A zoom drag held past the right edge scrolls the view that way while it is held.
        p->ZoomAt(400.0);
        scroll = p->scrollPosition();
        const QPoint outside(p->width() + 40, centre.y());
        send(QEvent::MouseButtonPress, centre, Qt::LeftButton);
        QCursor::setPos(p->mapToGlobal(outside));
        send(QEvent::MouseMove, outside, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p->scrollPosition().x() > scroll.x(); }, 5000)) << "edge scroll";
        EXPECT_EQ(p->scrollPosition().y(), scroll.y());
        QCursor::setPos(p->mapToGlobal(centre));
        send(QEvent::MouseMove, centre, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, centre, Qt::NoButton);

        d.SetFitInView(true);
        const int64_t shown = StarsWithEffects(d.table());
        ASSERT_GT(shown, 0);
        const QPoint topLeft(2, 2), bottomRight(p->width() - 3, p->height() - 3);
        d.SelectTool(TOOL_HIDE);
        drag(topLeft, bottomRight);
        EXPECT_EQ(StarsWithEffects(d.table()), 0);
        d.SelectTool(TOOL_SHOW);
        drag(topLeft, bottomRight);
        EXPECT_GE(StarsWithEffects(d.table()), shown) << "every hidden effect back";
    });
}

// The wheel over the preview, as a mouse sends it: alone it scrolls down; with Ctrl it zooms one
// step per notch about the image point under the pointer, which stays under it.
TEST_F(MainDialogTest, CtrlWheelZoomsAboutThePointerAndTheWheelScrolls) {
    RunDialog([&](MainDialog &d) {
        ProxyWindow *p = d.proxy();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->framesRendered() >= 1; }, 20000));
        p->ZoomAt(400.0);  // larger than the view, so that it scrolls
        const QPoint at(p->width() / 3, p->height() / 3);
        const auto imagePoint = [&] {
            const double z = p->zoom() / 100.0;
            return QPointF((at.x() - 1 + p->scrollPosition().x()) / z, (at.y() - 1 + p->scrollPosition().y()) / z);
        };
        // The preview leaves the wheel to the dialog, as a real event's propagation does.
        const auto wheel = [&](Qt::KeyboardModifiers modifiers, int notches) {
            QWheelEvent event(QPointF(p->mapTo(&d, at)), QPointF(p->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&d, &event);
        };
        const QPointF before = imagePoint();
        wheel(Qt::ControlModifier, 1);
        EXPECT_EQ(p->zoom(), ZoomInStep(400.0));
        EXPECT_NEAR(imagePoint().x(), before.x(), 1.0);
        EXPECT_NEAR(imagePoint().y(), before.y(), 1.0);
        wheel(Qt::ControlModifier, -2);
        EXPECT_EQ(p->zoom(), ZoomOutStep(ZoomOutStep(ZoomInStep(400.0))));

        p->ZoomAt(400.0);  // about the centre: room to scroll both ways
        const double zoom = p->zoom();
        const QPoint scroll = p->scrollPosition();
        wheel(Qt::NoModifier, -1);  // towards the user: down
        EXPECT_EQ(p->zoom(), zoom);
        EXPECT_GT(p->scrollPosition().y(), scroll.y());
        EXPECT_EQ(p->scrollPosition().x(), scroll.x());
    });
}

// On a 1280 x 720 screen: the dialog can be made as small as 1024 x 640 and, at its smallest,
// every control lies inside it without overlapping another; the settings column scrolls each row
// into view.
TEST_F(MainDialogTest, AtItsSmallestSizeEveryControlIsInReach) {
    RunDialog([&](MainDialog &d) {
        EXPECT_LE(d.minimumSize().width(), 1024);
        EXPECT_LE(d.minimumSize().height(), 640);
        d.resize(d.minimumSize());
        QApplication::processEvents();
        const auto rectIn = [&](QWidget *w, QWidget *in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); };
        std::vector<QWidget *> outside;  // the controls outside the settings column
        for (const char *id : {"1", "2", "1084", "1192", "1082", "1122", "1002", "1191", "1000", "1042", "1045", "1085",
                               "1087", "1031", "1030", "1028"}) {
            QWidget *w = d.findChild<QWidget *>(id);
            ASSERT_NE(w, nullptr) << id;
            EXPECT_TRUE(d.rect().contains(rectIn(w, &d))) << id;
            outside.push_back(w);
        }
        for (size_t i = 0; i < outside.size(); ++i)
            for (size_t j = i + 1; j < outside.size(); ++j)
                EXPECT_FALSE(rectIn(outside[i], &d).intersects(rectIn(outside[j], &d)))
                    << outside[i]->objectName().toStdString() << " and " << outside[j]->objectName().toStdString();
        auto *column = d.findChild<QScrollArea *>("settingsColumn");
        ASSERT_NE(column, nullptr);
        EXPECT_TRUE(d.rect().contains(rectIn(column, &d)));
        for (int i = 0; i < d.rowCount(); ++i) {
            QWidget *edit = d.row(i)->edit();
            edit->setFocus();
            QApplication::processEvents();
            EXPECT_TRUE(column->viewport()->rect().contains(rectIn(edit, column->viewport()))) << "row " << i;
        }
    });
}

// Window managers take Alt-clicks: Shift-click does the same on the preview with every tool.
TEST_F(MainDialogTest, ShiftClickDoesWhatAltClickDoes) {
    RunDialog([&](MainDialog &d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.findChild<QToolButton *>("1123")->isEnabled(); }, 20000));
        ProxyWindow *p = d.proxy();
        int64_t index = -1;
        for (int64_t i = 0; i < d.table().count && index < 0; ++i) {
            const LightSource &s = d.table().Entries()[i];
            if (s.kind == LIGHTSOURCE_STAR && s.x > 60 && s.x < 260 && s.y > 60 && s.y < 180) index = i;
        }
        ASSERT_GE(index, 0);
        const LightSource &star = d.table().Entries()[index];
        p->ZoomAt(400.0);
        p->ScrollTo(int(star.x * 4) - p->width() / 2, int(star.y * 4) - p->height() / 2);
        const QPoint at(int(star.x * 4) - p->scrollPosition().x() + 1, int(star.y * 4) - p->scrollPosition().y() + 1);

        d.SelectTool(TOOL_EDIT);
        QTest::mouseClick(p, Qt::LeftButton, Qt::ShiftModifier, at);
        EXPECT_EQ(star.kind, LIGHTSOURCE_REJECTED) << "the edit tool hides";
        EXPECT_EQ(d.currentControlSet(), CTLSET_MAIN);
        d.SelectTool(TOOL_HIDE);
        QTest::mouseClick(p, Qt::LeftButton, Qt::ShiftModifier, at);
        EXPECT_EQ(star.kind, LIGHTSOURCE_STAR) << "the hide tool reveals";
        d.SelectTool(TOOL_ZOOM);
        QTest::mouseClick(p, Qt::LeftButton, Qt::ShiftModifier, at);
        EXPECT_EQ(p->zoom(), 300.0) << "the zoom tool zooms out";
    });
}

// A drag whose mouse is taken away (another window, or a release that went elsewhere) ends
// without its action and leaves no drag rectangle behind.
TEST_F(MainDialogTest, LostMouseEndsTheDragWithoutItsAction) {
    RunDialog([&](MainDialog &d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.findChild<QToolButton *>("1123")->isEnabled(); }, 20000));
        ProxyWindow *p = d.proxy();
        d.SelectTool(TOOL_HIDE);
        const int64_t shown = StarsWithEffects(d.table());
        const QPoint from(2, 2), to(p->width() - 3, p->height() - 3);
        for (const char *how : {"another window", "a move without the button"}) {
            QTest::mousePress(p, Qt::LeftButton, {}, from);
            QTest::mouseMove(p, to);
            ASSERT_TRUE(p->dragRectValid()) << how;
            if (std::string(how) == "another window") {
                QWidget other;
                other.show();
                QApplication::setActiveWindow(&other);
                QApplication::processEvents();
                EXPECT_EQ(p->mouseState(), MOUSE_IDLE) << how;
                QApplication::setActiveWindow(&d);
            } else {
                QMouseEvent move(QEvent::MouseMove, QPointF(to), p->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(p, &move);
            }
            EXPECT_EQ(p->mouseState(), MOUSE_IDLE) << how;
            EXPECT_FALSE(p->dragRectValid()) << how;
            QTest::mouseRelease(p, Qt::LeftButton, {}, to);
            EXPECT_EQ(StarsWithEffects(d.table()), shown) << how;
        }
    });
}

// The editor's group takes the place of the settings frame, whose title would sit under its own.
TEST_F(MainDialogTest, EditorGroupReplacesTheSettingsFrame) {
    RunDialog([&](MainDialog &d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.findChild<QToolButton *>("1123")->isEnabled(); }, 20000));
        QWidget *settings = d.findChild<QWidget *>("1046"), *editor = d.findChild<QWidget *>("1277");
        EXPECT_TRUE(settings->isVisible());
        d.OpenEffectInEditor(0);
        ASSERT_EQ(d.currentControlSet(), CTLSET_EDITOR);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_FALSE(settings->isVisible());
        d.reject();  // Cancel Edit
        EXPECT_TRUE(settings->isVisible());
        EXPECT_FALSE(editor->isVisible());
    });
}

// The tool and slider icons are drawn in each scheme's text colour, which stands out from its
// face.
TEST_F(MainDialogTest, IconsFollowTheSchemesTextColour) {
    RunDialog([&](MainDialog &d) {
        for (int32_t scheme = 2; scheme < kColorSchemeCount; ++scheme) {
            AppMessageEvent pick(DLGMSG_COLOR_SCHEME, scheme, 0);
            QApplication::sendEvent(&d, &pick);
            const QColor text = d.palette().color(QPalette::WindowText), face = d.palette().color(QPalette::Button);
            EXPECT_GT(std::abs(text.lightness() - face.lightness()), 100) << scheme;
            for (QToolButton *icon : {d.findChild<QToolButton *>("1043"), d.row(0)->leftIcon()}) {
                const QImage image = icon->icon().pixmap(icon->iconSize()).toImage();
                QColor ink(0, 0, 0, 0);
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (image.pixelColor(x, y).alpha() > ink.alpha()) ink = image.pixelColor(x, y);
                EXPECT_GT(ink.alpha(), 200) << scheme;
                EXPECT_LE(std::abs(ink.red() - text.red()) + std::abs(ink.green() - text.green()) +
                              std::abs(ink.blue() - text.blue()), 12)
                    << scheme;
            }
        }
    });
}

// A checked radio button shows a mark in the highlight colour on every fixed scheme; an
// unchecked one shows none.
TEST(SchemeIndicators, CheckedRadioButtonsStandOutOnEveryScheme) {
    Application();
    for (int32_t scheme = 2; scheme < kColorSchemeCount; ++scheme) {
        QWidget window;
        window.setPalette(SchemePalette(scheme));
        auto *on = new QRadioButton("on", &window), *off = new QRadioButton("off", &window);
        off->move(0, 30);
        on->setChecked(true);
        UseSchemeIndicators(&window);
        window.resize(120, 60);
        const QColor highlight = SchemePalette(scheme).color(QPalette::Highlight);
        const auto marked = [&](QRadioButton *button) {
            const QImage image = button->grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
                                 std::abs(c.blue() - highlight.blue()) < 30;
                }
            return count;
        };
        EXPECT_GE(marked(on), 4) << scheme;
        EXPECT_EQ(marked(off), 0) << scheme;
    }
}

}  // namespace
