#include "ui/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gl/implementation_facts.h"
#include "help/help_viewer.h"

#ifndef VEXOLITE_VERSION_TEXT
#define VEXOLITE_VERSION_TEXT "3"
#endif

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle("About Vexolite Pro 3");
    setObjectName("About");
    auto *title = new QLabel("<b>Vexolite Pro 3</b>", this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);

    const OpenGLImplementationFacts gl = LastOpenGLImplementation();
    QString text = QString("Version %1\n\n").arg(VEXOLITE_VERSION_TEXT);
    if (gl.version.empty())
        text += "OpenGL: no rendering context has reported itself yet.";
    else
        text += QString("OpenGL Version %1\nOpenGL Vendor %2\nOpenGL Renderer %3")
                    .arg(QString::fromStdString(gl.version), QString::fromStdString(gl.vendor),
                         QString::fromStdString(gl.renderer));
    details_ = new QLabel(text, this);
    details_->setObjectName("details");
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *manual = new QPushButton("Manual", this);
    manual->setObjectName("1175");
    manual->setToolTip("Open the manual at its start page.");
    connect(manual, &QPushButton::clicked, this, [] { DisplayHelpInViewer(HelpFilePath()); });
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(details_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(manual);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

void ShowAboutDialog(QWidget *owner) {
    AboutDialog dialog(owner);
    dialog.exec();
}
