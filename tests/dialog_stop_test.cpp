// The host asking the run to stop (for `vexolite`, a signal) while a box is open over the main
// dialog: the box and the dialog close, and the run ends cancelled.
#include <gtest/gtest.h>

#include <QTimer>

#include "dialog_session.h"
#include "ui/about_dialog.h"

namespace {

using DialogStopTest = testing_support::DialogSessionTest;

TEST_F(DialogStopTest, AStopEndsTheDialogThroughAnOpenAboutBox) {
    bool stop = false;
    hostAsksToStop_ = [&stop] { return stop; };
    bool aboutShown = false;
    bool forcedClosed = false;
    const hostkit::PixelBytes before = document_.pixels;
    const int16_t result = RunDialog([&](MainDialog &dialog) {
        QTimer::singleShot(100, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                aboutShown = aboutShown || (dynamic_cast<AboutDialog *>(w) && w->isVisible());
            stop = true;
        });
        // Only if the stop did not reach through the box: close it, so that the test ends.
        QTimer::singleShot(5000, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *about = dynamic_cast<AboutDialog *>(w); about && about->isVisible()) {
                    forcedClosed = true;
                    about->reject();
                }
        });
        ShowAboutDialog(&dialog);
    });
    EXPECT_TRUE(aboutShown);
    EXPECT_FALSE(forcedClosed) << "the About box stayed open after the stop";
    EXPECT_EQ(result, -128);
    EXPECT_EQ(document_.pixels, before);
}

}  // namespace
