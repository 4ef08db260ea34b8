// The progress window after the main dialog's OK, with the filter running in this process
// (offscreen): it is shown while the effects are painted and handed back, gone afterwards, and
// its Cancel ends the run as cancelled with the image untouched; Enter and Space there never
// cancel, and the settings chosen in the dialog are kept at OK whatever becomes of the render.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "dialog_session.h"
#include "ui/render_progress_window.h"

namespace {

using RenderProgressTest = testing_support::DialogSessionTest;

QWidget *ProgressWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "RenderProgress" && w->isVisible()) return w;
    return nullptr;
}

TEST_F(RenderProgressTest, OkShowsTheProgressUntilTheImageIsBackAndCancelThereStopsTheRun) {
    const hostkit::PixelBytes before = document_.pixels;
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { seen = seen || ProgressWindow(); });
    watch.start(1);
    EXPECT_EQ(RunDialog([](MainDialog &d) { d.accept(); }), 0);
    EXPECT_TRUE(seen) << "the window showed during the final render";
    EXPECT_FALSE(RenderProgressOpen());
    EXPECT_NE(document_.pixels, before);

    // Cancel in the window as soon as it shows: the run ends cancelled, nothing is written.
    std::string error;
    ASSERT_TRUE(ReadImageFile(field_, document_, error)) << error;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (QWidget *w = ProgressWindow()) w->findChild<QPushButton *>("2")->click();
    });
    cancel.start(1);
    EXPECT_EQ(RunDialog([](MainDialog &d) { d.accept(); }), -128);
    EXPECT_FALSE(RenderProgressOpen());
    EXPECT_EQ(document_.pixels, before);
}

// Enter and Space pressed again in the progress window (a double press of OK) leave the render
// running: it ends with the image written.
TEST_F(RenderProgressTest, EnterAndSpaceInTheProgressWindowDoNotCancel) {
    const hostkit::PixelBytes before = document_.pixels;
    int pressed = 0;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        QWidget *w = ProgressWindow();
        if (!w || pressed > 0) return;
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Return}) {
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
            QTest::keyClick(target, key);
            ++pressed;
        }
    });
    press.start(1);
    EXPECT_EQ(RunDialog([](MainDialog &d) { d.accept(); }), 0);
    EXPECT_GT(pressed, 0) << "the keys reached the window";
    EXPECT_NE(document_.pixels, before);
}

// The Intensity typed before OK opens the next dialog even though the render after OK was
// cancelled.
TEST_F(RenderProgressTest, TheSettingsOfOkAreKeptWhenItsRenderIsCancelled) {
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (QWidget *w = ProgressWindow()) w->findChild<QPushButton *>("2")->click();
    });
    cancel.start(1);
    EXPECT_EQ(RunDialog([](MainDialog &d) {
                  QLineEdit *intensity = d.findChild<QLineEdit *>("1005");
                  intensity->setFocus();
                  intensity->selectAll();
                  QTest::keyClicks(intensity, "37");
                  d.accept();
              }),
              -128);
    cancel.stop();
    int shown = -1;
    RunDialog([&](MainDialog &d) { shown = d.findChild<QSlider *>("1004")->value(); });
    EXPECT_EQ(shown, 37);
}

}  // namespace
