// The About box: product and version, the OpenGL implementation drawing the preview (as its
// implementation report found it), and the way into the manual.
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
