// The main dialog's help, options, About and light source table on real widgets (offscreen),
// with the filter running in this process: F1 and "?" choose the page by control and control
// set, the viewer is the real vexolite-help, a missing manual shows nothing; F10's options
// change the theme of the open dialog at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>
#include <sstream>

#include "dialog_session.h"
#include "params/color_scheme.h"
#include "ui/about_dialog.h"
#include "ui/light_source_table_dialog.h"
#include "ui/main_dialog.h"
#include "ui/options_dialog.h"
#include "ui/proxy_window.h"

namespace {

using testing_support::kManual;
using DialogHelpTest = testing_support::DialogSessionTest;

TEST_F(DialogHelpTest, F1AndTheHelpButtonOpenThePageOfTheControlInTheControlSet) {
    RunDialog([&](MainDialog &d) {
        PressOn(d.findChild<QSlider *>("1008"), Qt::Key_F1);
        EXPECT_EQ(Page(), "AngleControl.htm");
        const pid_t first = HelpViewerProcess();
        EXPECT_GT(first, 0);

        auto *help = d.findChild<QToolButton *>("1192");
        help->click();
        EXPECT_EQ(Page(), "MainDialog.htm");
        EXPECT_NE(HelpViewerProcess(), first) << "the first viewer was replaced";
        EXPECT_EQ(kill(first, 0), -1);

        // A focused control without a row opens the start page.
        PressOn(d.findChild<QWidget *>("1087"), Qt::Key_F1);
        EXPECT_EQ(Page(), "(start page)");

        // A slider row's own "?" asks for its trackbar.
        d.row(4)->helpButton()->click();
        EXPECT_EQ(Page(), "NumberOfPointsControl.htm");

        d.SetCurrentControlSet(CTLSET_EDITOR);
        help->click();
        EXPECT_EQ(Page(), "EffectEditing.htm");
        d.SetCurrentControlSet(CTLSET_MAIN);
    });
    EXPECT_EQ(HelpViewerProcess(), 0) << "the runtime's shutdown ends the viewer";
    EXPECT_TRUE(messages_.empty());
}

TEST_F(DialogHelpTest, AMissingManualOrViewerLeavesHelpWithoutEffectAndShowsNothing) {
    RunDialog([&](MainDialog &d) {
        SetHelpViewerLocations(kManual + "/missing", VEXOLITE_HELP_PATH);
        PressOn(d.findChild<QSlider *>("1008"), Qt::Key_F1);
        EXPECT_EQ(HelpViewerProcess(), 0);
        SetHelpViewerLocations(kManual, "/nonexistent/vexolite-help");
        d.findChild<QToolButton *>("1192")->click();
        EXPECT_EQ(HelpViewerProcess(), 0);
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_TRUE(messages_.empty());
}

TEST_F(DialogHelpTest, F10OptionsChangeTheThemeOfTheOpenDialogAtOnce) {
    ASSERT_TRUE(WriteColorScheme(3));
    RunDialog([&](MainDialog &d) {
        EXPECT_EQ(d.colorScheme(), 3);
        WhenOpen<OptionsDialog>([](OptionsDialog &o) {
            o.findChild<QAbstractButton *>("1239")->click();
            o.findChild<QAbstractButton *>("1199")->click();
        });
        PressOn(d.findChild<QSlider *>("1008"), Qt::Key_F10);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.colorScheme() == 4; }, 2000));
        EXPECT_EQ(d.colorScheme(), 4);
    });
    EXPECT_EQ(ReadColorScheme(), 4);
}

TEST_F(DialogHelpTest, LightSourceTableListsCopiesWithCrLfAndKeepsItsMinimumSize) {
    RunDialog([&](MainDialog &d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.proxy()->framesRendered() >= 1; }, 20000));
        const LightSourceTable &table = gLightSourceTable;
        ASSERT_GT(table.count, 2);
        LightSourceTableDialog dialog(table, &d);
        dialog.show();
        EXPECT_EQ(dialog.header()->text(), QString("NumberOfLightSources = %1").arg(table.count));
        ASSERT_EQ(dialog.list()->count(), table.count);

        // The listing without its header, every line ended by CR LF.
        std::istringstream dump(DumpLightSourceTable(table));
        std::string line, expected;
        std::getline(dump, line);
        std::getline(dump, line);
        while (std::getline(dump, line))
            if (!line.empty()) expected += line + "\r\n";

        QTest::keyClick(dialog.list(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(dialog.list()->selectedItems().size(), table.count);
        QTest::keyClick(dialog.list(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);

        // Two lines copy as two lines.
        dialog.list()->clearSelection();
        dialog.list()->item(0)->setSelected(true);
        dialog.list()->item(2)->setSelected(true);
        QTest::keyClick(dialog.list(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  dialog.list()->item(0)->text() + "\r\n" + dialog.list()->item(2)->text() + "\r\n");

        // Larger: the list grows and OK stays centred; never smaller than the first size.
        const QSize initial = dialog.size();
        const int listWidth = dialog.list()->width();
        dialog.resize(initial + QSize(200, 100));
        QApplication::processEvents();
        EXPECT_GT(dialog.list()->width(), listWidth);
        auto *ok = dialog.findChild<QPushButton *>("1");
        EXPECT_NEAR(ok->geometry().center().x(), dialog.width() / 2, 2);
        dialog.resize(initial - QSize(100, 100));
        EXPECT_EQ(dialog.size(), initial);

        AboutDialog about(&d);
        EXPECT_TRUE(about.details()->text().contains("Version 3."));
        EXPECT_TRUE(about.details()->text().contains("OpenGL Renderer")) << about.details()->text().toStdString();
    });
}

}  // namespace
