// vexolite-help's window on real widgets (offscreen): the request it is started with, links,
// back and forward, and the search over the manual.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBrowser>
#include <QTest>

#include "help_window.h"

namespace {

const QString kManual = QString(VEXOLITE_SOURCE_DIR) + "/docs/manual";

// This creates the single QApplication on the first call only. The platform is set first because
// Qt picks it when the application is constructed, and argc and argv are static because
// QApplication keeps references to them. The application is never deleted, so it serves every
// later test.
void EnsureApplication() {
    if (qApp) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vexolite_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A "::/" separator splits the folder from the page. A bare folder or an empty page after "::/"
// gives index.htm, and a folder path ending in a .htm file is split into folder and page.
TEST(HelpRequest, SplitsManualAndPage) {
    struct Case {
        QString argument, folder, page;
    } cases[] = {
        {kManual + "::/AngleControl.htm", kManual, "AngleControl.htm"},
        {kManual, kManual, "index.htm"},
        {kManual + "/EffectsOnly.htm", kManual, "EffectsOnly.htm"},
        {kManual + "::/", kManual, "index.htm"},
    };
    for (const Case &c : cases) {
        const HelpRequest request = ParseHelpRequest(c.argument);
        EXPECT_EQ(request.manualFolder, c.folder) << c.argument.toStdString();
        EXPECT_EQ(request.page, c.page) << c.argument.toStdString();
    }
}

TEST(HelpWindow, OpensTheTopicAndGoesBackAndForward) {
    EnsureApplication();
    // The window opens the requested page at construction, and the title is taken from that page.
    HelpWindow window(ParseHelpRequest(kManual + "::/AngleControl.htm"));
    window.show();
    EXPECT_EQ(window.windowTitle(), "Angle - Vexolite Pro 3 Help");
    EXPECT_EQ(window.currentPage(), "AngleControl.htm");
    EXPECT_TRUE(window.browser()->toPlainText().contains("Turns the spikes"));

    window.OpenPage("MainDialog.htm");
    EXPECT_EQ(window.currentPage(), "MainDialog.htm");
    // The back and forward actions are looked up by object name, so renaming them breaks these
    // lookups.
    auto *back = window.findChild<QAction *>("back");
    auto *forward = window.findChild<QAction *>("forward");
    ASSERT_TRUE(back && forward);
    ASSERT_TRUE(back->isEnabled());
    back->trigger();
    EXPECT_EQ(window.currentPage(), "AngleControl.htm");
    ASSERT_TRUE(forward->isEnabled());
    forward->trigger();
    EXPECT_EQ(window.currentPage(), "MainDialog.htm");

    // A page the manual does not have shows the start page.
    window.OpenPage("NoSuchPage.htm");
    EXPECT_EQ(window.currentPage(), "index.htm");
    // The contents list every page.
    EXPECT_TRUE(window.contents()->toPlainText().contains("Ring Flare Intensity"));
}

TEST(HelpWindow, SearchListsThePagesAndOpensAHitAtTheMatch) {
    EnsureApplication();
    HelpWindow window(ParseHelpRequest(kManual));
    window.show();
    EXPECT_EQ(window.currentPage(), "index.htm");
    // Search answers the number of matching pages, which is 0 when nothing matches.
    EXPECT_EQ(window.Search("no such words anywhere"), 0);
    const int hits = window.Search("spider");
    ASSERT_GT(hits, 0);
    QStringList pages;
    // Each result item carries its page file name under Qt::UserRole; its visible text is not used
    // here.
    for (int i = 0; i < hits; ++i) pages << window.results()->item(i)->data(Qt::UserRole).toString();
    EXPECT_TRUE(pages.contains("NumberOfPointsControl.htm"));
    window.results()->setCurrentRow(pages.indexOf("NumberOfPointsControl.htm"));
    // Choosing a result row opens its page and selects the match; the text is lowercased because
    // the match can differ in case from the query.
    EXPECT_EQ(window.currentPage(), "NumberOfPointsControl.htm");
    EXPECT_EQ(window.browser()->textCursor().selectedText().toLower(), "spider");

    // Enter in the search field runs the search.
    window.searchField()->setText("Rainbow");
    QTest::keyClick(window.searchField(), Qt::Key_Return);
    EXPECT_GT(window.results()->count(), 1);
}

}  // namespace

// Escape and Ctrl+W close the viewer, with the focus in the page or in the search field.
TEST(HelpWindow, EscapeAndCtrlWCloseIt) {
    EnsureApplication();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *focus;
    } cases[] = {{Qt::Key_Escape, Qt::NoModifier, "page"}, {Qt::Key_W, Qt::ControlModifier, "search"}};
    for (const Case &c : cases) {
        HelpWindow window(ParseHelpRequest(kManual + "::/AngleControl.htm"));
        window.show();
        // The window must be active for the key clicks to reach the focused widget.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The search field is found by its object name, "search".
        QWidget *focus = std::string(c.focus) == "page" ? static_cast<QWidget *>(window.browser())
                                                        : window.findChild<QLineEdit *>("search");
        focus->setFocus();
        QTest::keyClick(focus, c.key, c.modifiers);
        // This polls for up to 2000 ms, since the window may hide only after further event
        // processing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000)) << c.focus;
    }
}
