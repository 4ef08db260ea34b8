// The plug-in options dialog ("Vexolite Pro 3 Plug-in Options"): the OpenGL drawing setting
// of the preview (in force at the next start) and the colour theme (at once). Opened from the
// main dialog (Configure, F10) or on its own through ConfigureOptions.
#pragma once

#include <QDialog>
#include <cstdint>

#include "gl/drawing_settings.h"

class QAbstractButton;
class QRadioButton;

inline constexpr const char *kOptionsDialogTitle = "Vexolite Pro 3 Plug-in Options";

class OptionsDialog : public QDialog {
public:
    // `mainDialog` (or nullptr) receives WM_APP + 11 when the theme changes.
    explicit OptionsDialog(QWidget *owner, QWidget *mainDialog);
    ~OptionsDialog() override;

    int32_t pendingScheme() const { return pendingScheme_; }
    uint32_t pendingDrawingSetting() const { return pendingSetting_; }
    void SelectScheme(int32_t scheme);
    void SelectDrawingSetting(uint32_t setting);

    void accept() override;

protected:
    bool event(QEvent *event) override;

private:
    void BuildControls();
    void Place(QWidget *widget, int id, QRect dialogUnits);
    void UpdateThemeButtons();

    QWidget *mainDialog_;
    int32_t openingScheme_ = 3;
    int32_t pendingScheme_ = 3;
    uint32_t pendingSetting_ = 0;
    OpenGLDrawingSettings stored_;
    QRadioButton *radios_[4] = {};
    QAbstractButton *themeButtons_[5] = {};
    void *previousSinkContext_ = nullptr;
    void (*previousSink_)(void *, const char *, const char *, uint32_t) = nullptr;
};

// Shows the dialog modally; true when it ended with OK.
bool ShowOptionsDialog(QWidget *owner, QWidget *mainDialog);
