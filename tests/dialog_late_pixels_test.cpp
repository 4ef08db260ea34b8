// The main dialog on a host whose pixels are still coming (`vexolite edit` reading its file):
// the window shows before the pixels are asked for, and a read that fails, or a Cancel while
// they come, ends the run without touching the document.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "dialog_session.h"
#include "ui/proxy_window.h"

namespace {

using DialogLatePixelsTest = testing_support::DialogSessionTest;

bool MainDialogVisible() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (dynamic_cast<MainDialog *>(w) && w->isVisible()) return true;
    return false;
}

// The first frame (the stars' effects on the image) and the result of OK are the same whether
// the pixels were there from the start or came once the window showed.
TEST_F(DialogLatePixelsTest, TheWindowShowsFirstAndPreviewAndOkAreAsWithThePixelsThere) {
    QImage firstFrame;
    const auto okAfterFirstFrame = [&firstFrame](MainDialog &d) {
        // A frame is counted on the render thread and copied into the window when the user-interface
        // thread takes its message: wait until the frame shown is the first one counted (a splash
        // copied before it is no frame of the stars).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                ProxyWindow *p = d.proxy();
                return p->framesRendered() >= 1 && p->framesShown() == p->framesRendered() && !p->frame().isNull();
            },
            30000));
        firstFrame = d.proxy()->frame();
        d.accept();
    };
    const hostkit::Document original = document_;
    ASSERT_EQ(RunDialog(okAfterFirstFrame), 0);
    const hostkit::PixelBytes whenThere = document_.pixels;
    const QImage firstWhenThere = firstFrame;

    document_ = original;
    const hostkit::PixelBytes pixels = document_.pixels;
    document_.pixels = {};
    bool visibleWhenAsked = false;
    int asked = 0;
    waitForPixels_ = [&] {
        ++asked;
        visibleWhenAsked = MainDialogVisible();
        document_.pixels = pixels;
        return true;
    };
    ASSERT_EQ(RunDialog(okAfterFirstFrame), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(visibleWhenAsked);
    EXPECT_EQ(document_.pixels, whenThere);
    ASSERT_FALSE(firstFrame.isNull());
    EXPECT_TRUE(firstFrame == firstWhenThere) << "the first frame differs when the pixels came late";
}

TEST_F(DialogLatePixelsTest, AReadThatFailsAfterTheWindowShowsIsToldAndChangesNothing) {
    const hostkit::PixelBytes before = document_.pixels;
    bool visibleWhenAsked = false;
    waitForPixels_ = [&] {
        visibleWhenAsked = MainDialogVisible();
        return false;
    };
    const int16_t result = RunDialog([](MainDialog &d) {
        // The failed read closes the dialog by itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 20000));
    });
    EXPECT_TRUE(visibleWhenAsked);
    EXPECT_EQ(result, kHostParamErr);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Could not read input image.");
    EXPECT_EQ(document_.pixels, before);
}

// A Cancel pressed while the window waits for the pixels is taken once they are in: the
// analysis that has started is stopped, and the run ends cancelled.
TEST_F(DialogLatePixelsTest, CancelWhileThePixelsComeEndsTheRunCancelled) {
    const hostkit::PixelBytes before = document_.pixels;
    waitForPixels_ = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = dynamic_cast<MainDialog *>(w)) QTimer::singleShot(0, d, [d] { d->reject(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    };
    const int16_t result = RunDialog([](MainDialog &d) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 20000));
    });
    EXPECT_EQ(result, kHostUserCanceledErr);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(document_.pixels, before);
}

}  // namespace
