// The manual's window: the contents on the left, the page in a text browser, back and forward,
// and a search over every page of the manual whose hits open the page at the first match.
#pragma once

#include <QMainWindow>
#include <QString>

class QLineEdit;
class QListWidget;
class QTextBrowser;
class QAction;

inline constexpr const char *kHelpWindowTitle = "Vexolite Pro 3 Help";
inline constexpr const char *kStartPage = "index.htm";
inline constexpr const char *kContentsPage = "contents.htm";

// A request "manual::/topic" split into the manual folder and the page; a request without a
// topic (or a folder alone) opens the start page.
struct HelpRequest {
    QString manualFolder;
    QString page;
};
HelpRequest ParseHelpRequest(const QString &argument);

class HelpWindow : public QMainWindow {
public:
    explicit HelpWindow(const HelpRequest &request, QWidget *parent = nullptr);

    void OpenPage(const QString &page);
    // Shows the window whole on the screen it opens on: at most 960 x 700, centred in the
    // screen's free area with room for a window manager's frame.
    void ShowOnScreen();
    // Fills the results list with the pages containing `text`; returns their number.
    int Search(const QString &text);

    QTextBrowser *browser() const { return browser_; }
    QTextBrowser *contents() const { return contents_; }
    QListWidget *results() const { return results_; }
    QLineEdit *searchField() const { return search_; }
    QString currentPage() const;

private:
    void OpenResult(int row);

    QString folder_;
    QTextBrowser *browser_ = nullptr;
    QTextBrowser *contents_ = nullptr;
    QListWidget *results_ = nullptr;
    QLineEdit *search_ = nullptr;
    QString lastSearch_;
};
