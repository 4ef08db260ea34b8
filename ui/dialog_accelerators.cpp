// The main dialog's accelerator table, applied by an application-wide event filter while the
// dialog is the active window (as a message-filter hook would), plus the keyboard hook's part:
// Shift, Ctrl, Alt and Space go to the proxy (cursor) and the control set (Reset).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "ui/dialog_events.h"
#include "ui/main_dialog.h"
#include "ui/options_dialog.h"
#include "ui/proxy_window.h"

namespace {

// The slider letters in row order.
constexpr char kSliderLetters[] = "QILANSKCURFEYG";

}  // namespace

bool MainDialog::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    // The window's first exposure: once it is painted (the event is handled synchronously),
    // the preview starts.
    if (type == QEvent::Expose && previewDue_ && watched == windowHandle())
        QTimer::singleShot(0, this, [this] { StartPreview(); });
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return QDialog::eventFilter(watched, event);
    // Only the dialog's own keys, not those of its menus, message boxes or file dialogs, and
    // not while the selector's list is open.
    if (QApplication::activeWindow() != this || QApplication::activePopupWidget() || !watched->isWidgetType())
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // A key reaches the filter once per widget on its way up; take it at the focus widget only.
    if (watched != QApplication::focusWidget() && watched != this) return QDialog::eventFilter(watched, event);

    const int k = key->key();
    if (k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Space) {
        if (key->isAutoRepeat()) return k == Qt::Key_Space && proxy_->underMouse();
        const bool released = type == QEvent::KeyRelease;
        const int vk = k == Qt::Key_Shift ? 16 : k == Qt::Key_Control ? 17 : k == Qt::Key_Alt ? 18 : 32;
        const intptr_t keyData = vk | (released ? intptr_t(1) << 31 : 0);
        bool swallow = false;
        if (k == Qt::Key_Space && proxy_->underMouse()) {
            proxy_->setProperty("spaceHeld", !released);
            swallow = true;
        }
        QCoreApplication::postEvent(proxy_, new AppMessageEvent(DLGMSG_UPDATE_CURSOR, 0, 0));
        QCoreApplication::postEvent(this, new AppMessageEvent(DLGMSG_HOOK_KEY, keyData, 0));
        return swallow;
    }
    if (type != QEvent::KeyPress) return false;
    return HandleAccelerator(key);
}

bool MainDialog::HandleAccelerator(QKeyEvent *key) {
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    const int k = key->key();
    const bool main = controlSet_ == CTLSET_MAIN;
    if (mods & Qt::ControlModifier) {
        const bool alt = mods & Qt::AltModifier;
        if (!alt && (k == Qt::Key_Equal || k == Qt::Key_Plus)) return ZoomIn(), true;
        if (!alt && k == Qt::Key_Minus) return ZoomOut(), true;
        if (!alt && k == Qt::Key_0) return SetFitInView(!fit_), true;
        if ((!alt && k == Qt::Key_1) || (alt && k == Qt::Key_0)) return ActualPixels(), true;
        if (!alt && k == Qt::Key_O) return FitOnScreen(), true;
        // Reset without Alt, which window managers take for moving windows.
        if (!alt && k == Qt::Key_R && main) return ResetToInitialSettings(), true;
        return false;
    }
    if (mods & Qt::AltModifier) return false;
    (void)keypad;
    if (k == Qt::Key_F10) return ShowOptionsDialog(this, this), true;
    if (k == Qt::Key_Help || k == Qt::Key_F1) return ShowHelpForFocus(), true;
    const QString text = key->text();
    if (text == "+") return SelectTool(TOOL_SHOW), true;
    if (text == "*") return SelectTool(TOOL_EDIT), true;
    if (text == "?") return ShowHelp(1192), true;
    if (k < Qt::Key_A || k > Qt::Key_Z || (mods & Qt::ShiftModifier)) return false;
    const char letter = char('A' + (k - Qt::Key_A));
    if (main)
        for (int i = 0; kSliderLetters[i]; ++i)
            if (kSliderLetters[i] == letter && size_t(i) < rows_.size()) {
                rows_[size_t(i)]->edit()->setFocus(Qt::ShortcutFocusReason);
                rows_[size_t(i)]->edit()->selectAll();
                return true;
            }
    if (!main && FocusEditorRow(letter)) return true;
    switch (letter) {
        case 'H': SelectTool(TOOL_PAN); return true;
        case 'Z': SelectTool(TOOL_ZOOM); return true;
        case 'X': SelectTool(TOOL_HIDE); return true;
        case 'P': preview_->toggle(); return true;
        case 'O': effectsOnly_->toggle(); return true;
        case 'D': proxy_->setFocus(Qt::ShortcutFocusReason); return true;
        case 'V': zoomMenuButton_->click(); return true;
        case 'T':
            if (!main) return false;
            selector_->setFocus(Qt::ShortcutFocusReason);
            selector_->showPopup();
            return true;
        case 'M':
            if (!main) return false;
            settingsButton_->click();
            return true;
        default: return false;
    }
}
