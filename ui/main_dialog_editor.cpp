// The main dialog's effect-editor control sets (2, and 3 for grayscale images without the
// colour rows): the six editor rows, opening a star from the edit tool, the editor's events
// (Accept Edit keeps the edits in the table, Cancel Edit restores it) and its keys.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "runtime/debug_report.h"
#include "ui/main_dialog.h"
#include "ui/proxy_window.h"

namespace {

// Each row's label carries its mnemonic after the ampersand, and `key` is the letter that
// FocusEditorRow matches against a typed key.
struct EditorRowPlacement {
    const char *label;
    int32_t edit, trackbar;
    char key;
};
// Entry i is row i and is bound to editorValues_[i]; entries 1 to 3 are the colour rows that
// ShowEditorRows hides for grayscale images.
constexpr EditorRowPlacement kEditorRows[6] = {
    {"&Brightness", 1250, 1251, 'B'},       {"&Cyan / Red", 1255, 1256, 'C'},
    {"&Magenta / Green", 1260, 1261, 'M'},  {"&Yellow / Blue", 1265, 1266, 'Y'},
    {"Move &Left / Right", 1270, 1271, 'L'}, {"Move &Up / Down", 1275, 1276, 'U'},
};

constexpr const char *kAcceptEditTip = "OK - Commit edits and return to the main controls.";
constexpr const char *kCancelEditTip = "Cancel (Esc) - Discard edits and return to the main controls.";

// These are the three modes for which the colour rows are hidden and OpenEffectInEditor picks
// CTLSET_EDITOR_ALT.
bool IsGrayscaleMode(uint32_t mode) { return mode == 1 || mode == 10 || mode == 17; }

}  // namespace

// Builds one row per definition, up to six. Rows step 28 dialog units down from y 66, so row 5
// sits at 206, and each trackbar sits 9 units below its label line.
void MainDialog::BuildEditorRows() {
    const auto definitions = EditorSliderDefinitions();
    for (size_t i = 0; i < 6 && i < definitions.size(); ++i) {
        const EditorRowPlacement &r = kEditorRows[i];
        const int y = 66 + int(i) * 28;
        auto row = std::make_unique<SliderRow>(this, definitions[i], r.label, r.edit, r.trackbar);
        Place(row->leftIcon(), 0, {465, y, 20, 10});
        Place(row->label(), 0, {492, y, 105, 9});
        Place(row->edit(), 0, {602, y, 27, 10});
        Place(row->helpButton(), 0, {635, y, 12, 10});
        Place(row->trackbar(), 0, {487, y + 9, 147, 11});
        // ShowEditorRows never shows the left icon, so it stays hidden for good.
        row->leftIcon()->hide();
        row->BindValue(&editorValues_[i]);
        // A change goes through ControlSetEventHandler, so the active control set's handler
        // decides what a slider change means.
        row->onChanged = [this] { ControlSetEventHandler(CTLSETEVNT_SLIDER, 0); };
        SliderRow *pointer = row.get();
        row->onHelp = [this, pointer](const SliderDefinition &) { ShowHelp(pointer->trackbar()->objectName().toUInt()); };
        row->Reload();
        editorRows_.push_back(std::move(row));
    }
    ShowEditorRows(false);
}

// For example, with a grayscale image and shown true, only Brightness and the two Move rows become
// visible.
void MainDialog::ShowEditorRows(bool shown) {
    const bool gray = IsGrayscaleMode(run_.preview.imageMode);
    for (size_t i = 0; i < editorRows_.size(); ++i) {
        const bool visible = shown && !(gray && i >= 1 && i <= 3);
        SliderRow &row = *editorRows_[i];
        for (QWidget *w : {static_cast<QWidget *>(row.label()), static_cast<QWidget *>(row.edit()),
                           static_cast<QWidget *>(row.trackbar()), static_cast<QWidget *>(row.helpButton())})
            w->setVisible(visible);
    }
}

void MainDialog::OpenEffectInEditor(int64_t effect) {
    if (!run_.table) return;
    const int32_t editorSet = IsGrayscaleMode(run_.preview.imageMode) ? CTLSET_EDITOR_ALT : CTLSET_EDITOR;
    // Several stars can be opened one after another within one activation.
    if (controlSet_ != editorSet) SetCurrentControlSet(editorSet);
    // When Open fails, the control set has already switched, but the rows keep their old values.
    if (!editor_.Open(run_.table, effect, &editorValues_)) return;
    // Open fills editorValues_ through the pointer it was given, so the rows are reloaded from it.
    for (auto &row : editorRows_) row->Reload();
    proxy_->Invalidate();
}

bool MainDialog::EditorEventHandler(int32_t event, intptr_t) {
    switch (event) {
        case CTLSETEVNT_INIT:
            ok_->setText("Accept Edit");
            cancel_->setText("Cancel Edit");
            ok_->setToolTip(kAcceptEditTip);
            cancel_->setToolTip(kCancelEditTip);
            ok_->setFocus();
            editor_.Start();
            // Zeroing the values before the reload makes every row start at zero on activation.
            editorValues_ = {};
            for (auto &row : editorRows_) row->Reload();
            ShowEditorRows(true);
            return true;
        case CTLSETEVNT_END_OK: return true;  // the edits stay in the table
        case CTLSETEVNT_END_CANCEL:
            editor_.Cancel(run_.table);
            proxy_->Invalidate();
            return true;
        case CTLSETEVNT_SLIDER:
            // Every slider change applies the whole value set to the table again, not just the row
            // that moved.
            editor_.Apply(run_.table, editorValues_);
            proxy_->Invalidate();
            return true;
        case CTLSETEVNT_DEACTIVATE: ShowEditorRows(false); return true;
        // Event 6 is left unhandled. Other events up to 8, such as CHECKBOX and KEY, are claimed,
        // and any event above 8 is not.
        case 6: return false;
        default: return event <= 8;
    }
}

// Only visible rows match, so on a grayscale image C, M and Y return false. The first matching row
// takes focus, with its text selected.
bool MainDialog::FocusEditorRow(char letter) {
    for (size_t i = 0; i < editorRows_.size(); ++i)
        if (kEditorRows[i].key == letter && editorRows_[i]->edit()->isVisible()) {
            editorRows_[i]->edit()->setFocus(Qt::ShortcutFocusReason);
            editorRows_[i]->edit()->selectAll();
            return true;
        }
    return false;
}
