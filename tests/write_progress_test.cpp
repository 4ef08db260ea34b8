// The window `vexolite edit` shows while it writes its result (offscreen): it is there while the
// write runs on its thread, gone when the write returns, and its Cancel asks the write to stop
// once, with the write's own answer returned.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "dialog_session.h"
#include "write_progress_window.h"

namespace {

QWidget *WriteWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "WriteProgress" && w->isVisible()) return w;
    return nullptr;
}

// A write that runs until it is asked to stop (or 10 s pass), as the TIFF writer checks between
// its batches; true when it was not stopped.
bool WriteUntilStopped(const std::atomic<bool> &stop) {
    for (int i = 0; i < 1000 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !stop.load();
}

TEST(WriteProgressTest, TheWindowShowsDuringTheWriteAndItsCancelStopsIt) {
    testing_support::EnsureDialogApplication();
    std::atomic<bool> stop{false};
    int cancels = 0;
    QString label;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        QWidget *w = WriteWindow();
        if (!w) return;
        label = w->windowTitle();
        QPushButton *button = w->findChild<QPushButton *>("2");
        button->click();
        button->click();  // a second press asks nothing more
    });
    cancel.start(5);
    const bool written = WriteWithProgressWindow(
        "/some/folder/out.tif", [&] { return WriteUntilStopped(stop); },
        [&] {
            ++cancels;
            stop = true;
        });
    EXPECT_FALSE(written);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(label, "Vexolite Pro 3 - Writing the Image");
    EXPECT_EQ(WriteWindow(), nullptr);

    // A write that ends by itself: its result comes back and the window is gone, no cancel asked.
    cancel.stop();
    EXPECT_TRUE(WriteWithProgressWindow("out.tif", [] { return true; }, [&] { ++cancels; }));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(WriteWindow(), nullptr);
}

}  // namespace
