// The filter with its dialog in this process (offscreen), for the tests of the dialog's
// controls: `RunDialog` runs a body inside the dialog's loop and answers message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "help/help_viewer.h"
#include "hostkit/host_session.h"
#include "temp_environment.h"
#include "ui/main_dialog.h"

extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace testing_support {


inline void EnsureDialogApplication() {
    if (qApp) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vexolite_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

inline const std::string kManual = std::string(VEXOLITE_SOURCE_DIR) + "/docs/manual";

class DialogSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureDialogApplication();
        folder_ = new TemporaryFolder;
        field_ = folder_->path() + "/field.tif";
        const std::string command = std::string(VEXOLITE_STARFIELD_PATH) + " " + field_ +
                                    " --width 320 --height 240 --stars 40 --seed 3 --depth 8 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        config_.emplace("XDG_CONFIG_HOME", home_.path() + "/config");
        data_.emplace("XDG_DATA_HOME", home_.path() + "/data");
        std::string error;
        ASSERT_TRUE(ReadImageFile(field_, document_, error)) << error;
    }

    // Runs the filter with its dialog; `body` runs inside the dialog's loop. Message boxes are
    // answered and remembered; the dialog is cancelled when `body` leaves it open.
    // Returns the result of the run (0 when OK rendered the image).
    int16_t RunDialog(const std::function<void(MainDialog &)> &body) {
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->objectName().isEmpty()) {
                    messages_.push_back(box->text().toStdString());
                    box->setObjectName("answered");
                    QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
                }
        });
        boxes.start(20);
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = dynamic_cast<MainDialog *>(w); d && d->isVisible()) {
                    QApplication::setActiveWindow(d);
                    // The viewer and manual of this build, set after the runtime found its own.
                    SetHelpViewerLocations(kManual, VEXOLITE_HELP_PATH);
                    body(*d);
                    if (d->isVisible()) d->reject();
                }
        });
        hostkit::HostOptions options;
        options.interactive = true;
        options.shouldAbort = hostAsksToStop_;
        options.waitForPixels = waitForPixels_;
        // As `vexolite edit`: the output goes in place, so the session's start does not wait.
        options.outputInPlace = bool(waitForPixels_);
        hostkit::HostSession session(state_, document_, options);
        return session.Run(&PluginMain, true);
    }
    static void PressOn(QWidget *widget, Qt::Key key, const QString &text = {}) {
        widget->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
    }
    static std::string Page() {
        const std::string &document = LastHelpDocument();
        const size_t at = document.find("::/");
        return at == std::string::npos ? "(start page)" : document.substr(at + 3);
    }
    // Answers the next modal dialog of type T with `answer`.
    template <typename T>
    static void WhenOpen(const std::function<void(T &)> &answer) {
        QTimer::singleShot(50, [answer] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = dynamic_cast<T *>(w); d && d->isVisible()) return answer(*d);
        });
    }

    static inline TemporaryFolder *folder_ = nullptr;
    static inline std::string field_;
    ScopedEnvironment platform_{"QT_QPA_PLATFORM", "offscreen"};  // for the viewer process
    TemporaryFolder home_;
    std::optional<ScopedEnvironment> config_, data_;
    hostkit::Document document_;
    hostkit::HostState state_;
    std::vector<std::string> messages_;
    std::function<bool()> hostAsksToStop_;  // the host's abort answer while the dialog runs (none: never)
    std::function<bool()> waitForPixels_;   // the host's pixels still coming (none: there at once)
};

}  // namespace testing_support
