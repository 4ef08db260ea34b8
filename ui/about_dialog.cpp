#include "ui/about_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "gl/implementation_facts.h"
#include "help/help_viewer.h"
#include "ui/window_finder.h"

#ifndef VEXOLITE_VERSION_TEXT
#define VEXOLITE_VERSION_TEXT "3"
#endif

namespace {

QString DetailsText() {
    const OpenGLImplementationFacts gl = LastOpenGLImplementation();
    QString text = QString("Version %1\n\n").arg(VEXOLITE_VERSION_TEXT);
    if (gl.version.empty())
        text += "OpenGL: no rendering context has reported itself yet.";
    else
        text += QString("OpenGL Version %1\nOpenGL Vendor %2\nOpenGL Renderer %3")
                    .arg(QString::fromStdString(gl.version), QString::fromStdString(gl.vendor),
                         QString::fromStdString(gl.renderer));
    return text;
}

}  // namespace

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle("About Vexolite Pro 3");
    setObjectName("About");
    // A window does not take its owner's palette by itself: the box would be light over a dark
    // dialog.
    if (parent) {
        setPalette(parent->window()->palette());
        setAutoFillBackground(true);
    }
    auto *title = new QLabel("<b>Vexolite Pro 3</b>", this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 6);
    title->setFont(big);
    auto *summary = new QLabel("Diffraction spikes and flares for the stars of astronomical photographs.", this);
    summary->setWordWrap(true);

    details_ = new QLabel(DetailsText(), this);
    details_->setObjectName("details");
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_->setWordWrap(true);

    auto *manual = new QPushButton("Manual", this);
    manual->setObjectName("1175");
    manual->setToolTip("Open the manual at its start page.");
    connect(manual, &QPushButton::clicked, this, [] { DisplayHelpInViewer(HelpFilePath()); });
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(summary);
    layout->addWidget(details_);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(manual);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    setMinimumWidth(440);
    // F1 answers here as in the main dialog: the manual's page about this box.
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [] { DisplayHelpInViewer(HelpFilePath() + "::/AboutBox.htm"); });
}

void ShowAboutDialog(QWidget *owner) {
    AboutDialog dialog(owner);
    dialog.exec();
}

void ShowHelpAndSupport(QWidget *owner) {
    DisplayHelpInViewer(HelpFilePath());
    // Not a transient of the owner: a window manager raises a transient's whole family with it,
    // which would bury the manual under the main dialog. Modal all the same, in its colours.
    AboutDialog dialog(nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (owner) {
        dialog.setPalette(owner->window()->palette());
        dialog.setAutoFillBackground(true);
    }
    dialog.adjustSize();
    // Centred on the dialog it was asked from, where the user looks (it is raised over the
    // manual's window below), and kept on that dialog's screen.
    const QWidget *window = owner ? owner->window() : nullptr;
    const QScreen *screen = window && window->screen() ? window->screen() : QApplication::primaryScreen();
    if (screen) {
        const QRect free = screen->availableGeometry();
        const QPoint centre = window ? window->frameGeometry().center() : free.center();
        QRect placed(QPoint(0, 0), dialog.size());
        placed.moveCenter(centre);
        dialog.move(std::clamp(placed.left(), free.left(), std::max(free.left(), free.right() - placed.width())),
                    std::clamp(placed.top(), free.top(), std::max(free.top(), free.bottom() - placed.height())));
    }
    // The manual's window maps a moment later and on top: bring the About box back over it.
    QTimer watch;
    int looks = 0;
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
        const bool mapped = !FindWindowsByTitle("Vexolite Pro 3 Help").empty();
        if (mapped) {
            dialog.raise();
            dialog.activateWindow();
        }
        if (mapped || ++looks >= 50) watch.stop();
    });
    if (HelpViewerProcess() > 0 && QGuiApplication::platformName() == "xcb") watch.start(100);
    dialog.exec();
}
