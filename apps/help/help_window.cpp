/*
 * A Qt window that browses an HTML manual kept in one folder. ParseHelpRequest turns a
 * command-line argument into that folder and a page. HelpWindow shows the page in one browser,
 * with the contents page and search results in tabs beside it. Contents links, the toolbar's page
 * buttons and search results all go through OpenPage, which resolves names against the folder and
 * falls back to the start page. Search fills the results list; choosing a row opens that page and
 * highlights the first match of the last search.
 */
#include "help_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>

// Accepts a file URL, a path, or the "manual::/page" form. For example "Manual::/Angle.htm" gives
// folder Manual and page Angle.htm, while a folder path alone gives that folder and the start
// page.
HelpRequest ParseHelpRequest(const QString &argument) {
    HelpRequest request;
    QString text = argument;
    if (text.startsWith("file://")) text = QUrl(text).toLocalFile();
    const qsizetype separator = text.indexOf("::/");
    QString manual = separator < 0 ? text : text.left(separator);
    QString page = separator < 0 ? QString() : text.mid(separator + 3);
    QFileInfo info(manual);
    // A page given with its folder ("…/Manual/AngleControl.htm") is split the same way.
    if (separator < 0 && info.isFile()) {
        page = info.fileName();
        manual = info.absolutePath();
    }
    // A relative folder is made absolute against the current directory.
    request.manualFolder = QFileInfo(manual).absoluteFilePath();
    request.page = page.isEmpty() ? QString(kStartPage) : page;
    return request;
}

HelpWindow::HelpWindow(const HelpRequest &request, QWidget *parent)
    : QMainWindow(parent), folder_(request.manualFolder) {
    setWindowTitle(kHelpWindowTitle);
    browser_ = new QTextBrowser;
    browser_->setObjectName("page");
    browser_->setSearchPaths({folder_});
    browser_->setOpenExternalLinks(true);
    // The page's own title leads the window's, so that a task bar (and a test) tells which
    // page is open.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString page = browser_->documentTitle();
        // A page title that the window title itself begins with is taken as the start page, so the
        // title is not shown twice.
        const bool plain = page.isEmpty() || QString(kHelpWindowTitle).startsWith(page);  // the start page
        setWindowTitle(plain ? QString(kHelpWindowTitle) : page + " - " + kHelpWindowTitle);
    });

    contents_ = new QTextBrowser;
    contents_->setObjectName("contents");
    contents_->setSearchPaths({folder_});
    // The contents browser does not follow links itself; each clicked link is passed to OpenPage
    // so the page opens in the main browser.
    contents_->setOpenLinks(false);
    contents_->setSource(QUrl::fromLocalFile(QDir(folder_).filePath(kContentsPage)));
    connect(contents_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // Only the link's file name and fragment are kept, so every link resolves against the top
        // of the manual folder.
        OpenPage(url.fileName() + (url.hasFragment() ? "#" + url.fragment() : QString()));
    });

    results_ = new QListWidget;
    results_->setObjectName("results");
    connect(results_, &QListWidget::currentRowChanged, this, [this](int row) { OpenResult(row); });

    auto *tabs = new QTabWidget;
    tabs->addTab(contents_, "Contents");
    tabs->addTab(results_, "Search");

    auto *splitter = new QSplitter;
    splitter->addWidget(tabs);
    splitter->addWidget(browser_);
    // Index 1, the page browser, gets three times the tabs' share of any extra width.
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    auto *bar = addToolBar("Navigation");
    bar->setMovable(false);
    QAction *back = bar->addAction("Back", browser_, &QTextBrowser::backward);
    back->setObjectName("back");
    back->setShortcut(QKeySequence::Back);
    QAction *forward = bar->addAction("Forward", browser_, &QTextBrowser::forward);
    forward->setObjectName("forward");
    forward->setShortcut(QKeySequence::Forward);
    // Both start disabled; the availability signals connected below enable them once there is
    // history to move through.
    back->setEnabled(false);
    forward->setEnabled(false);
    // Closed from the keyboard as other viewers are: Escape and Ctrl+W.
    auto *close = new QAction("Close", this);
    close->setObjectName("close");
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    // With the window context, the shortcuts work whichever child widget has focus.
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    bar->addAction("Contents", this, [this] { OpenPage(kContentsPage); });
    bar->addAction("Start Page", this, [this] { OpenPage(kStartPage); });
    bar->addSeparator();
    search_ = new QLineEdit;
    search_->setObjectName("search");
    search_->setPlaceholderText("Search the manual");
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(260);
    bar->addWidget(search_);
    connect(search_, &QLineEdit::returnPressed, this, [this, tabs] {
        Search(search_->text());
        tabs->setCurrentWidget(results_);
    });

    OpenPage(request.page);
    resize(960, 700);
}

void HelpWindow::ShowOnScreen() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The frame a window manager adds is not known before the window is mapped; leave a
        // title bar and borders of room.
        const QRect free = screen->availableGeometry();
        const QSize frame(16, 48);
        // A free area of 800 x 600 gives 784 x 552, and the move below places it at the area's
        // top-left corner; a larger screen keeps 960 x 700, centred.
        const QSize size = QSize(960, 700).boundedTo(free.size() - frame);
        resize(size);
        move(free.x() + (free.width() - size.width() - frame.width()) / 2,
             free.y() + (free.height() - size.height() - frame.height()) / 2);
    }
    show();
}

void HelpWindow::OpenPage(const QString &page) {
    const QString file = page.section('#', 0, 0);
    QUrl url = QUrl::fromLocalFile(QDir(folder_).filePath(file));
    // section('#', 1) keeps everything after the first '#'.
    if (page.contains('#')) url.setFragment(page.section('#', 1));
    // A page the manual does not have falls back to the start page instead of a blank window.
    if (!QFileInfo::exists(url.toLocalFile())) url = QUrl::fromLocalFile(QDir(folder_).filePath(kStartPage));
    browser_->setSource(url);
}

QString HelpWindow::currentPage() const { return browser_->source().fileName(); }

int HelpWindow::Search(const QString &text) {
    results_->clear();
    // The trimmed text is kept so that OpenResult can highlight it later.
    lastSearch_ = text.trimmed();
    if (lastSearch_.isEmpty()) return 0;
    // Pages are searched in file-name order, so the results follow file names, not titles.
    const QStringList pages = QDir(folder_).entryList({"*.htm", "*.html"}, QDir::Files, QDir::Name);
    for (const QString &page : pages) {
        QFile file(QDir(folder_).filePath(page));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QTextDocument document;
        // Each file is read as UTF-8 and parsed as HTML, so only visible text can match, never
        // tags or attributes.
        document.setHtml(QString::fromUtf8(file.readAll()));
        if (!document.toPlainText().contains(lastSearch_, Qt::CaseInsensitive)) continue;
        const QString title = document.metaInformation(QTextDocument::DocumentTitle);
        auto *item = new QListWidgetItem(title.isEmpty() ? page : title, results_);
        // The list shows the title, but the file name stored here is what OpenResult opens.
        item->setData(Qt::UserRole, page);
    }
    return results_->count();
}

void HelpWindow::OpenResult(int row) {
    // A row of -1, such as when the list is cleared, opens nothing.
    if (row < 0 || row >= results_->count()) return;
    OpenPage(results_->item(row)->data(Qt::UserRole).toString());
    // The cursor is moved to the start so that find highlights the first match rather than one
    // after an earlier position.
    browser_->moveCursor(QTextCursor::Start);
    browser_->find(lastSearch_);
}
