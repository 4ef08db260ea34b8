// The About box: product and version, the OpenGL implementation drawing the preview (as its
// implementation report found it), and the way into the manual. It takes the colours of the
// dialog it opens over.
#pragma once

#include <QDialog>

class QLabel;

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    QLabel *details() const { return details_; }

private:
    QLabel *details_ = nullptr;
};

void ShowAboutDialog(QWidget *owner);
// "Help and Support": the manual at its start page, and the About box beside the manual's window.
void ShowHelpAndSupport(QWidget *owner);
