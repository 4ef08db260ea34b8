// The main dialog's help, options, About and light source table on real widgets (offscreen),
// with the filter running in this process: F1 and "?" choose the page by control and control
// set, the viewer is the real vexolite-help, a missing manual shows nothing; F10's options
// change the theme of the open dialog at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <cmath>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QScreen>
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

}  // namespace

extern "C" int DisplayLightSourceTableProc(intptr_t owner);

namespace {

// The header of the listing DisplayLightSourceTableProc opens, which is then closed.
QString ListingHeaderOfTheProc(QWidget *owner) {
    QString header;
    QTimer::singleShot(50, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *listing = dynamic_cast<LightSourceTableDialog *>(w); listing && listing->isVisible()) {
                header = listing->header()->text();
                listing->accept();
            }
    });
    EXPECT_EQ(DisplayLightSourceTableProc(intptr_t(owner)), 1);
    return header;
}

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

TEST_F(DialogHelpTest, AMissingManualOrViewerIsToldInAMessageBoxAndStartsNothing) {
    RunDialog([&](MainDialog &d) {
        SetHelpViewerLocations(kManual + "/missing", VEXOLITE_HELP_PATH);
        PressOn(d.findChild<QSlider *>("1008"), Qt::Key_F1);
        EXPECT_EQ(HelpViewerProcess(), 0);
        SetHelpViewerLocations(kManual, "/nonexistent/vexolite-help");
        d.findChild<QToolButton *>("1192")->click();
        EXPECT_EQ(HelpViewerProcess(), 0);
        EXPECT_TRUE(d.isVisible());
    });
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_NE(messages_[0].find("manual of Vexolite Pro 3 was not found at '" + kManual + "/missing'"), std::string::npos)
        << messages_[0];
    EXPECT_NE(messages_[1].find("help viewer of Vexolite Pro 3 was not found at '/nonexistent/vexolite-help'"),
              std::string::npos)
        << messages_[1];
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

TEST_F(DialogHelpTest, LightSourceTableShowsSortsAndCopiesAsCsvAndKeepsItsMinimumSize) {
    RunDialog([&](MainDialog &d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.proxy()->framesRendered() >= 1; }, 20000));
        const LightSourceTable &table = d.table();
        ASSERT_GT(table.count, 2);
        LightSourceTableDialog dialog(table, &d);
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.header()->text(), QString("NumberOfLightSources = %1").arg(table.count));
        QAbstractItemModel *model = dialog.view()->model();
        ASSERT_EQ(model->rowCount(), table.count);
        QStringList titles;
        for (int c = 0; c < model->columnCount(); ++c) titles << model->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(titles.join(','), "Index,X,Y,Diameter,Brightness,Colour,Kind");
        // Every column shows its widest text: nothing is cut off and no scrolling sideways.
        const QFontMetrics metrics(dialog.view()->font());
        for (int c = 0; c < model->columnCount(); ++c)
            for (int r = 0; r < model->rowCount(); ++r)
                EXPECT_GT(dialog.view()->columnWidth(c), metrics.horizontalAdvance(model->index(r, c).data().toString()))
                    << c << ", " << r;
        EXPECT_FALSE(dialog.view()->horizontalScrollBar()->isVisible())
            << dialog.width() << " " << dialog.view()->viewport()->width() << " " << dialog.view()->horizontalHeader()->length();

        // Ctrl+A, Ctrl+C: every star as CSV in table order, under the column names.
        QTest::keyClick(dialog.view(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dialog.view(), Qt::Key_C, Qt::ControlModifier);
        QStringList lines = QGuiApplication::clipboard()->text().split("\r\n");
        ASSERT_EQ(lines.size(), table.count + 2);  // the names, the stars, the empty end
        EXPECT_EQ(lines[0], "index,x,y,diameter,brightness,red,green,blue,kind");
        const LightSource &first = table.Entries()[0];
        EXPECT_TRUE(lines[1].startsWith(QString("0,%1,%2,").arg(first.x, 0, 'f', 2).arg(first.y, 0, 'f', 2)))
            << lines[1].toStdString();
        EXPECT_EQ(lines[1].split(',').size(), 9);

        // Sorted by diameter, largest first; two selected rows copy in the order shown.
        dialog.view()->sortByColumn(3, Qt::DescendingOrder);
        double largest = 0;
        for (int64_t i = 0; i < table.count; ++i) largest = std::max(largest, 2 * std::sqrt(table.Entries()[i].radiusSquared));
        EXPECT_EQ(model->index(0, 3).data().toString(), QString::number(largest, 'f', 2));
        dialog.view()->clearSelection();
        dialog.view()->selectRow(2);
        dialog.view()->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialog.findChild<QPushButton *>("copy")->click();
        lines = QGuiApplication::clipboard()->text().split("\r\n");
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[1].section(',', 3, 3), QString::number(largest, 'f', 2));
        EXPECT_EQ(lines[1].section(',', 0, 0), model->index(0, 0).data().toString());
        EXPECT_EQ(lines[2].section(',', 0, 0), model->index(2, 0).data().toString());

        // Larger: the table grows and OK stays centred; never smaller than the first size.
        const QSize initial = dialog.size();
        const int viewWidth = dialog.view()->width();
        dialog.resize(initial + QSize(200, 100));
        QApplication::processEvents();
        EXPECT_GT(dialog.view()->width(), viewWidth);
        auto *ok = dialog.findChild<QPushButton *>("1");
        EXPECT_NEAR(ok->geometry().center().x(), dialog.width() / 2, 2);
        dialog.resize(initial - QSize(100, 100));
        EXPECT_EQ(dialog.size(), initial);

    });
}

// The exported listing shows the table of the Start that runs, and an empty one between runs.
TEST_F(DialogHelpTest, TheExportedListingShowsTheRunningStartsTable) {
    RunDialog([&](MainDialog &d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.proxy()->framesRendered() >= 1; }, 20000));
        ASSERT_GT(d.table().count, 2);
        EXPECT_EQ(ListingHeaderOfTheProc(&d), QString("NumberOfLightSources = %1").arg(d.table().count));
    });
    EXPECT_EQ(ListingHeaderOfTheProc(nullptr), "NumberOfLightSources = 0");
}

// F1 in the About box opens its page; Help and Support centres the box on the dialog.
TEST_F(DialogHelpTest, AboutTakesTheDialogsColoursAndHelpAndSupportOpensTheManualWithAbout) {
    ASSERT_TRUE(WriteColorScheme(2));  // Very Dark
    RunDialog([&](MainDialog &d) {
        AboutDialog about(&d);
        EXPECT_TRUE(about.details()->text().contains("Version 3."));
        EXPECT_TRUE(about.details()->text().contains("OpenGL Renderer")) << about.details()->text().toStdString();
        EXPECT_EQ(about.palette().color(QPalette::Window), d.palette().color(QPalette::Window));
        EXPECT_EQ(about.palette().color(QPalette::WindowText), d.palette().color(QPalette::WindowText));
        EXPECT_LT(d.palette().color(QPalette::Window).lightness(), 80);
        // F1 in the box opens its page.
        about.show();
        QApplication::setActiveWindow(&about);
        QTest::keyClick(&about, Qt::Key_F1);
        EXPECT_EQ(Page(), "AboutBox.htm");
        about.hide();
        QApplication::setActiveWindow(&d);

        bool aboutShown = false;
        // The dialog centred on the screen, so that a box centred on it fits there.
        d.move(QApplication::primaryScreen()->availableGeometry().center() - d.rect().center());
        QPoint aboutCentre;
        WhenOpen<AboutDialog>([&](AboutDialog &a) {
            aboutShown = true;
            aboutCentre = a.frameGeometry().center();
            a.accept();
        });
        d.findChild<QPushButton *>("1000")->click();
        EXPECT_TRUE(aboutShown);
        // Centred on the dialog (as far as the screen allows).
        EXPECT_LE((aboutCentre - d.frameGeometry().center()).manhattanLength(), 4);
        EXPECT_EQ(LastHelpDocument(), kManual) << "the manual's start page";
        EXPECT_GT(HelpViewerProcess(), 0);
    });
}

}  // namespace
