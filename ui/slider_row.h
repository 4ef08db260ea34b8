// One slider row of the dialog: label, trackbar, numeric edit field and icons, bound to one
// field of the parameter set through its identifier. Trackbar and edit field stay in step; the
// edit field takes digits, sign and point only, clamps what it parses and moves the trackbar.
#pragma once

#include <QLineEdit>
#include <QSlider>
#include <functional>

#include "params/parameter_set.h"
#include "params/slider_definitions.h"

class QLabel;
class QToolButton;
class QWidget;

class SliderEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void(int32_t steps)> onStep;  // Up/Down/Page keys: signed step count
    std::function<void(bool)> onFocus;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

public:
    int32_t smallStep = 1, pageStep = 10, ctrlStep = 10;
};

class SliderTrackbar : public QSlider {
public:
    using QSlider::QSlider;
    std::function<void()> onDoubleClick;
    std::function<void()> onReleased;
    int32_t valueAtPress = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

class SliderRow {
public:
    // `label` carries the accelerator ampersand; editId and trackbarId become object names.
    SliderRow(QWidget *parent, const SliderDefinition &definition, const char *label, int32_t editId,
              int32_t trackbarId);

    // The parameter set the row edits; null detaches it.
    void Bind(ParameterSet *set) { set_ = set; }
    // Reads the value from the set (clamped to the range) into trackbar and edit field.
    void Reload();
    int32_t value() const;
    // Stores a value (clamped) and tells onChanged when it differs.
    void SetValue(int32_t value);
    void SetActiveColors(const QColor &normal, const QColor &active);

    const SliderDefinition &definition() const { return definition_; }
    QLabel *label() const { return label_; }
    SliderEdit *edit() const { return edit_; }
    SliderTrackbar *trackbar() const { return trackbar_; }
    QToolButton *leftIcon() const { return leftIcon_; }
    QToolButton *helpButton() const { return helpButton_; }

    std::function<void()> onChanged;
    std::function<void(const SliderDefinition &)> onHelp;

private:
    void ShowValue();
    void EditTextChanged(const QString &text);
    void ApplyBackground(bool active);

    const SliderDefinition &definition_;
    ParameterSet *set_ = nullptr;
    QLabel *label_;
    SliderEdit *edit_;
    SliderTrackbar *trackbar_;
    QToolButton *leftIcon_;
    QToolButton *helpButton_;
    QColor normal_, activeColor_;
    bool settingText_ = false;
};
