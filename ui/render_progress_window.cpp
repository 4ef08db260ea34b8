#include "ui/render_progress_window.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QWindow>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "params/color_scheme.h"
#include "ui/color_schemes.h"
#include "ui/run_main_dialog.h"

namespace {

class RenderProgressWindow : public QDialog {
public:
    RenderProgressWindow() {
        setObjectName("RenderProgress");
        setWindowTitle("Vexolite Pro 3 - Applying the Effects");
        setPalette(SchemePalette(ResolveSystemScheme(ReadColorScheme())));
        setAutoFillBackground(true);
        auto *text = new QLabel("Applying the effects to the image...", this);
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 100);
        bar_->setValue(0);
        auto *cancel = new QPushButton("Cancel", this);
        cancel->setObjectName("2");
        // Enter and Space pressed once too often after the dialog's OK must not throw the work
        // away: no default button and no keyboard focus on Cancel, which takes a click or Escape.
        cancel->setAutoDefault(false);
        cancel->setDefault(false);
        cancel->setFocusPolicy(Qt::NoFocus);
        connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->addWidget(text);
        layout->addWidget(bar_);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        setMinimumWidth(380);
    }
    void Show(uint32_t step, uint32_t range) {
        bar_->setRange(0, int(range ? range : 1));
        bar_->setValue(int(std::min(step, range)));
    }
    bool cancelled() const { return cancelled_; }

protected:
    void reject() override { cancelled_ = true; }  // Esc and the close button cancel too

private:
    QProgressBar *bar_ = nullptr;
    bool cancelled_ = false;
};

std::unique_ptr<RenderProgressWindow> gWindow;

}  // namespace

void OpenRenderProgress() {
    if (gWindow || !qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    gWindow = std::make_unique<RenderProgressWindow>();
    gWindow->show();
    gWindow->raise();
    // Mapped and painted now: the painting that follows keeps this thread busy until a step.
    // The window manager frames the window first, so its exposure is waited for (briefly).
    QElapsedTimer waited;
    waited.start();
    QWindow *window = gWindow->windowHandle();
    while (window && !window->isExposed() && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    gWindow->repaint();
    QCoreApplication::processEvents();
}

bool UpdateRenderProgress(uint32_t step, uint32_t range) {
    if (!gWindow) return true;
    gWindow->Show(step, range);
    QCoreApplication::processEvents();
    return !gWindow->cancelled();
}

void CloseRenderProgress() {
    gWindow.reset();
    EndDialogApplication();
}

bool RenderProgressOpen() { return gWindow != nullptr; }
