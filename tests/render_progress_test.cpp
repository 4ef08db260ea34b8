// The progress window after the main dialog's OK, with the filter running in this process
// (offscreen): it is shown while the effects are painted and handed back, gone afterwards, and
// its Cancel ends the run as cancelled with the image untouched.
#include <gtest/gtest.h>

#include <QPushButton>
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

}  // namespace
