#include "write_progress_window.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <thread>

// After Qt: Xlib defines names Qt uses.
#include <X11/Xlib.h>

namespace {

class WriteProgressWindow : public QDialog {
public:
    WriteProgressWindow(const QString &fileName, std::function<void()> cancel) : cancel_(std::move(cancel)) {
        setObjectName("WriteProgress");
        setWindowTitle("Vexolite Pro 3 - Writing the Image");
        auto *text = new QLabel("Writing " + fileName + "...", this);
        auto *bar = new QProgressBar(this);
        bar->setRange(0, 0);  // the write reports no steps: a busy bar
        cancelButton_ = new QPushButton("Cancel", this);
        cancelButton_->setObjectName("2");
        // Enter or Space typed into the editor a moment too late must not stop the write: no
        // default button and no keyboard focus on Cancel, which takes a click or Escape.
        cancelButton_->setAutoDefault(false);
        cancelButton_->setDefault(false);
        cancelButton_->setFocusPolicy(Qt::NoFocus);
        connect(cancelButton_, &QPushButton::clicked, this, [this] { Cancel(); });
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->addWidget(text);
        layout->addWidget(bar);
        layout->addWidget(cancelButton_, 0, Qt::AlignRight);
        setMinimumWidth(380);
    }

protected:
    void reject() override { Cancel(); }  // Esc and the close button cancel too

private:
    void Cancel() {
        if (cancelled_) return;
        cancelled_ = true;
        cancelButton_->setEnabled(false);
        cancel_();
    }
    std::function<void()> cancel_;
    QPushButton *cancelButton_ = nullptr;
    bool cancelled_ = false;
};

// QApplication ends the process when it cannot reach its display, so the display is tried first.
// A platform chosen by the user (QT_QPA_PLATFORM) is trusted, as the filter's dialog trusts it.
bool DisplayAvailable() {
    if (const char *chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) return true;
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    Display *connection = XOpenDisplay(nullptr);
    if (!connection) return false;
    XCloseDisplay(connection);
    return true;
}

}  // namespace

bool WriteWithProgressWindow(const std::string &fileName, const std::function<bool()> &write,
                             const std::function<void()> &cancel) {
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) {
        if (!DisplayAvailable()) return write();
        static int argc = 1;
        static char name[] = "vexolite";
        static char *argv[] = {name, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
    } else if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        return write();
    }
    WriteProgressWindow window(QFileInfo(QString::fromStdString(fileName)).fileName(), cancel);
    window.show();
    window.raise();

    // The loop ends by an event the writer posts, so it sleeps between the window's events.
    QEventLoop loop;
    bool written = false;
    std::thread writer([&] {
        written = write();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    writer.join();
    return written;
}
