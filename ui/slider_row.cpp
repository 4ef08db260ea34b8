/*
 * The two control subclasses report keys, focus, mouse release and double-clicks through
 * std::function callbacks that SliderRow installs in its constructor. Every path ends in SetValue
 * or EditTextChanged, which write the bound ParameterSet field by its identifier. ShowValue then
 * pushes the stored value back into trackbar and edit field, so the set, not the widgets, holds
 * the number. Until Bind gives a set, value() reads 0 and nothing is written, and onChanged fires
 * only when the stored number really changes.
 */
#include "ui/slider_row.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "params/parameter_operations.h"

void SliderEdit::keyPressEvent(QKeyEvent *event) {
    // Each auto-repeat event counts as one step; otherwise the event's count is used, at least 1.
    // Ctrl+Down with ctrlStep 10 gives onStep(-10).
    const int32_t repeat = std::max(1, event->isAutoRepeat() ? 1 : event->count());
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_PageUp: if (onStep) onStep(pageStep * repeat); return;
        case Qt::Key_PageDown: if (onStep) onStep(-pageStep * repeat); return;
        case Qt::Key_Up: if (onStep) onStep((ctrl ? ctrlStep : smallStep) * repeat); return;
        case Qt::Key_Down: if (onStep) onStep(-(ctrl ? ctrlStep : smallStep) * repeat); return;
        default: break;
    }
    const QString text = event->text();
    // Only plain printable keys are filtered, so Ctrl and Alt shortcuts such as select-all or copy
    // still reach the line edit.
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const QChar c = text.at(0);
        // Any other character beeps and is swallowed here, so it never enters the text.
        if (!c.isDigit() && c != '+' && c != '-' && c != '.') {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void SliderEdit::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    if (onFocus) onFocus(true);
}

void SliderEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    if (onFocus) onFocus(false);
}

// Wheels over the rows belong to the dialog (they zoom and scroll the preview).
void SliderEdit::wheelEvent(QWheelEvent *event) { event->ignore(); }
void SliderTrackbar::wheelEvent(QWheelEvent *event) { event->ignore(); }

// The value before this click lets a following double-click tell whether the first click moved the
// slider.
void SliderTrackbar::mousePressEvent(QMouseEvent *event) {
    valueAtPress = value();
    QSlider::mousePressEvent(event);
}

void SliderTrackbar::mouseReleaseEvent(QMouseEvent *event) {
    QSlider::mouseReleaseEvent(event);
    if (onReleased) onReleased();
}

// A click on the groove that pages the value from 40 to 50 leaves valueAtPress at 40, so the
// double-click that follows does not reset the row.
void SliderTrackbar::mouseDoubleClickEvent(QMouseEvent *event) {
    // Only a double-click that did not move the value resets the row.
    if (value() == valueAtPress && onDoubleClick) onDoubleClick();
    event->accept();
}

SliderRow::SliderRow(QWidget *parent, const SliderDefinition &definition, const char *label, int32_t editId,
                     int32_t trackbarId)
    : definition_(definition) {
    label_ = new QLabel(QString::fromUtf8(label), parent);
    edit_ = new SliderEdit(parent);
    edit_->setObjectName(QString::number(editId));
    edit_->setAlignment(Qt::AlignRight);
    edit_->setFrame(false);
    edit_->smallStep = definition.smallStep;
    edit_->pageStep = definition.pageStep;
    edit_->ctrlStep = definition.ctrlStep;
    trackbar_ = new SliderTrackbar(Qt::Horizontal, parent);
    trackbar_->setObjectName(QString::number(trackbarId));
    // Range and step sizes come from the definition, so the trackbar and the edit field's step
    // keys move by the same amounts.
    trackbar_->setRange(definition.minimum, definition.maximum);
    trackbar_->setSingleStep(definition.smallStep);
    trackbar_->setPageStep(definition.pageStep);
    // The trackbar takes no focus, so keyboard input goes to the edit field, where the step keys
    // are handled.
    trackbar_->setFocusPolicy(Qt::NoFocus);
    // The label's accelerator moves focus to the edit field.
    label_->setBuddy(edit_);
    leftIcon_ = new QToolButton(parent);
    leftIcon_->setAutoRaise(true);
    leftIcon_->setFocusPolicy(Qt::NoFocus);
    helpButton_ = new QToolButton(parent);
    helpButton_->setText("?");
    helpButton_->setAutoRaise(true);
    helpButton_->setFocusPolicy(Qt::NoFocus);
    // The short tip goes on the label, edit field, icon and help button, and the long tip only on
    // the trackbar.
    const QString tip = QString::fromUtf8(definition.shortTip);
    for (QWidget *w : {static_cast<QWidget *>(label_), static_cast<QWidget *>(edit_), static_cast<QWidget *>(leftIcon_)})
        w->setToolTip(tip);
    trackbar_->setToolTip(QString::fromUtf8(definition.longTip));
    helpButton_->setToolTip(tip);

    // A drag stores each position as it moves, so the set follows the thumb live.
    QObject::connect(trackbar_, &QSlider::sliderMoved, [this](int v) { SetValue(v); });
    // Drags are left to sliderMoved. For the other actions, such as groove clicks, the new
    // position is read through sliderPosition.
    QObject::connect(trackbar_, &QSlider::actionTriggered, [this](int action) {
        if (action != QAbstractSlider::SliderMove) SetValue(trackbar_->sliderPosition());
    });
    // Releasing stores the final position and hands focus to the edit field with its text
    // selected, so typing replaces the number at once. The focus-in also recolours the field.
    trackbar_->onReleased = [this] {
        SetValue(trackbar_->value());
        edit_->setFocus(Qt::MouseFocusReason);
        edit_->selectAll();
    };
    trackbar_->onDoubleClick = [this] { SetValue(definition_.defaultValue); };
    // With value 25 and pageStep 10, Page Up calls SetValue(35), which still clamps to the
    // maximum.
    edit_->onStep = [this](int32_t steps) { SetValue(value() + steps); };
    // Focus changes redraw the formatted text, which replaces whatever half-typed text was left
    // when the field loses focus.
    edit_->onFocus = [this](bool in) {
        ShowValue();
        ApplyBackground(in);
    };
    QObject::connect(edit_, &QLineEdit::textChanged, [this](const QString &text) { EditTextChanged(text); });
    QObject::connect(helpButton_, &QToolButton::clicked, [this] {
        if (onHelp) onHelp(definition_);
    });
}

int32_t SliderRow::value() const { return set_ ? GetParameterById(*set_, definition_.identifier) : 0; }

void SliderRow::SetValue(int32_t v) {
    // The clamp comes before the comparison: with maximum 100 and 100 stored, SetValue(130) stores
    // nothing and does not call onChanged.
    v = std::clamp(v, definition_.minimum, definition_.maximum);
    const bool changed = set_ && v != value();
    if (changed) SetParameterById(*set_, definition_.identifier, v);
    // The value is redisplayed even when unchanged, so an unbound row shows 0.
    ShowValue();
    if (changed && onChanged) onChanged();
}

void SliderRow::Reload() {
    if (!set_) return;
    // An out-of-range stored value is corrected in the set silently, without calling onChanged.
    const int32_t stored = value();
    const int32_t clamped = std::clamp(stored, definition_.minimum, definition_.maximum);
    if (clamped != stored) SetParameterById(*set_, definition_.identifier, clamped);
    ShowValue();
}

void SliderRow::ShowValue() {
    const int32_t v = value();
    // Blocked so that this programmatic move is not reported through the trackbar's signals.
    const QSignalBlocker block(trackbar_);
    trackbar_->setValue(v);
    // The flag makes EditTextChanged ignore the textChanged caused by this formatted text.
    settingText_ = true;
    edit_->setText(QString::fromStdString(FormatSliderValue(definition_, v)));
    settingText_ = false;
}

// Typing while the row is active: the parsed number, scaled by the decimals and truncated,
// clamped to the range. Text without a number keeps the value.
void SliderRow::EditTextChanged(const QString &text) {
    // Only user typing counts. Programmatic text, an unfocused field and an unbound row are
    // ignored.
    if (settingText_ || !edit_->hasFocus() || !set_) return;
    const QByteArray bytes = text.toLatin1();
    char *end = nullptr;
    // strtod reads the longest numeric prefix, so "12abc" gives 12. Text such as "-" or "." leaves
    // end at the start and changes nothing.
    const double parsed = std::strtod(bytes.constData(), &end);
    if (end == bytes.constData()) return;
    // The tiny nudge away from zero keeps binary rounding from dropping a unit. With 2 decimals,
    // "0.29" gives 28.999999999999996, which is nudged past 29 and truncated to 29. With 1
    // decimal, "-1.25" gives -12, since trunc rounds toward zero.
    const double scaled = std::trunc(parsed * std::pow(10.0, definition_.decimals) + (parsed >= 0 ? 1e-9 : -1e-9));
    const int32_t v = int32_t(std::clamp(scaled, double(definition_.minimum), double(definition_.maximum)));
    // The edit text stays as typed and only the trackbar follows it; the formatted text comes back
    // on the next focus change.
    if (v != value()) {
        SetParameterById(*set_, definition_.identifier, v);
        if (onChanged) onChanged();
    }
    const QSignalBlocker block(trackbar_);
    trackbar_->setValue(v);
}

void SliderRow::SetActiveColors(const QColor &normal, const QColor &active) {
    normal_ = normal;
    activeColor_ = active;
    // The colours are applied at once to match the field's current focus.
    ApplyBackground(edit_->hasFocus());
}

void SliderRow::ApplyBackground(bool active) {
    // Until SetActiveColors supplies a valid colour, the palette is left untouched.
    if (!normal_.isValid()) return;
    QPalette p = edit_->palette();
    p.setColor(QPalette::Base, active ? activeColor_ : normal_);
    edit_->setPalette(p);
}
