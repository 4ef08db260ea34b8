// The main dialog ("Vexolite Pro 3"): the tool column and the preview on the left, the
// settings selector and the fourteen slider rows on the right. It edits the run's current
// parameter set in place; every change asks the render thread for a new preview. OK keeps the
// settings, Cancel sets the user-cancelled result, and any error in the result cell closes it.
#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QPointer>
#include <memory>
#include <vector>

#include "params/ui_settings.h"
#include "preview/preview_messages.h"
#include "ui/dialog_run.h"
#include "ui/dialog_units.h"
#include "ui/effect_editor.h"
#include "ui/settings_file_dialogs.h"
#include "ui/slider_row.h"

class ProxyWindow;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QToolButton;
class QGroupBox;

enum ControlSetEvent : int32_t {
    CTLSETEVNT_INIT = 0, CTLSETEVNT_END_OK = 1, CTLSETEVNT_END_CANCEL = 2, CTLSETEVNT_SLIDER = 3, CTLSETEVNT_CHECKBOX = 4,
    CTLSETEVNT_DEACTIVATE = 7, CTLSETEVNT_KEY = 8,
};
enum ControlSetIndex : int32_t { CTLSET_NONE = 0, CTLSET_MAIN = 1, CTLSET_EDITOR = 2, CTLSET_EDITOR_ALT = 3 };

class MainDialog : public QDialog {
public:
    explicit MainDialog(DialogRun &run, QWidget *parent = nullptr);
    ~MainDialog() override;

    // Places the window and sets up the view; called before exec (or show in tests). The
    // preview's render thread starts when the window is first exposed.
    void Open();

    ProxyWindow *proxy() const { return proxy_; }
    SliderRow *row(int index) const { return rows_[size_t(index)].get(); }
    int rowCount() const { return int(rows_.size()); }
    QComboBox *selector() const { return selector_; }
    int32_t colorScheme() const { return scheme_; }
    bool fitInView() const { return fit_; }
    bool resetMode() const { return resetMode_; }
    int32_t currentControlSet() const { return controlSet_; }
    // The effect editor: its rows (Brightness .. Move Up / Down) and the star it works on.
    SliderRow *editorRow(int index) const { return editorRows_[size_t(index)].get(); }
    const EffectEditor &editor() const { return editor_; }
    // The run's star table, as the tools edit it.
    const LightSourceTable &table() const { return *run_.table; }
    // Opens star `effect` of the table in the effect editor (the edit tool's click).
    void OpenEffectInEditor(int64_t effect);
    const UISettings &uiSettings() const { return ui_; }

    // Control-set and zoom operations, also reached through the accelerator table.
    void SetCurrentControlSet(int32_t index);
    void SelectTool(int32_t tool);
    void ZoomIn();
    void ZoomOut();
    void SetFitInView(bool fit);
    void ActualPixels();
    void FitOnScreen();
    // Applies "Initial Settings" (what Cancel does while it reads "Reset").
    void ResetToInitialSettings();
    void ApplyColorScheme(int32_t scheme);
    void ParametersChanged();
    // The settings menu's commands.
    void LoadSettings();
    void SaveSettings();
    void DeleteSettings();
    // How long without a new position or size ends a move or size (milliseconds).
    void SetSizeMoveQuietTime(int ms) { sizeMoveQuietMs_ = ms; }
    // How Load and Save ask for a file (Qt's file dialog unless replaced).
    void SetSettingsFileChooser(SettingsFileChooser chooser) { chooseSettingsFile_ = std::move(chooser); }
    // Applies selector entry `index` (0 Default, 1 Initial, then the files).
    void ApplySelectorEntry(int index);
    // Inserts or replaces the entry `label` (kept in alphabetical place from position 2 on),
    // selects it and applies it.
    void InsertSelectorEntry(const QString &label, const ParameterSet &set);

    void accept() override;
    void reject() override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct LayoutItem {
        QWidget *widget;
        QRect initial;
        int32_t topLeftMask;
        int32_t bottomRightMask;
    };
    QWidget *Place(QWidget *widget, int32_t id, QRect dialogUnits, int32_t topLeftMask = 1, int32_t bottomRightMask = 1);
    void BuildControls();
    void BuildSettingsColumn();
    QWidget *BuildPreviewOptionsRow(const std::vector<QWidget *> &widgets);
    void BuildSliderRows();
    void BuildToolColumn();
    void BuildPreviewArea();
    void BuildSelector();
    void PlaceWindow();
    QRect PlaceOnScreen(QRect client) const;
    void ReloadControls();
    void UpdateViewControls();
    void UpdateToolIcons();
    void DrawIcons(const QColor &ink);
    void SetResetMode(bool on);
    bool HandleAccelerator(QKeyEvent *event);
    bool ControlSetEventHandler(int32_t event, intptr_t argument);
    void WearScheme(QMenu *menu) const;
    void ShowZoomMenu(const QPoint &global);
    void AddZoomLevels(QMenu *menu, const QPoint *at);
    void ShowPreviewMenu(const QPoint &global);
    void HandlePreviewMessage(const PreviewPost &message);
    void ShowPreviewProgress(ProgressPost progress);
    void EndWithOk();
    void EndWithCancel();
    void StartPreview();
    bool ReadImage();
    void NoteSizeMove(QEvent *event);
    void EndSizeMove();
    void BuildEditorRows();
    void ShowEditorRows(bool shown);
    bool EditorEventHandler(int32_t event, intptr_t argument);
    bool FocusEditorRow(char letter);
    void ShowHelp(uint32_t controlId);
    void ShowHelpForFocus();
    void BuildHelpMenu(QToolButton *help);

    DialogRun &run_;
    DialogUnits units_;
    UISettings ui_ = kDefaultUISettings;
    std::vector<LayoutItem> layout_;
    QSize initialClient_;
    std::vector<std::unique_ptr<SliderRow>> rows_;
    std::vector<std::unique_ptr<SliderRow>> editorRows_;
    EditorValues editorValues_{};
    EffectEditor editor_;
    SettingsFileChooser chooseSettingsFile_ = ChooseSettingsFileWithDialog;
    std::vector<ParameterSet> entries_;  // the selector's records, by position
    ParameterSet initial_{};
    ProxyWindow *proxy_ = nullptr;
    QScrollArea *column_ = nullptr;  // the settings column, which scrolls on a low screen
    QLabel *linearNote_ = nullptr;  // "Looks linear (unstretched)"
    QPushButton *ok_ = nullptr, *cancel_ = nullptr;
    QCheckBox *effectsOnly_ = nullptr, *preview_ = nullptr;
    QComboBox *selector_ = nullptr;
    QToolButton *settingsButton_ = nullptr;
    QMenu *settingsMenu_ = nullptr;
    QToolButton *tools_[5] = {};
    QToolButton *zoomIn_ = nullptr, *zoomOut_ = nullptr, *zoomMenuButton_ = nullptr;
    QLabel *zoomText_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QScrollBar *hScroll_ = nullptr, *vScroll_ = nullptr;
    QGroupBox *editorGroup_ = nullptr;
    int32_t scheme_ = 3;
    int32_t controlSet_ = CTLSET_NONE;
    bool fit_ = true;
    bool resetMode_ = false;
    bool applyingEntry_ = false;
    bool ending_ = false;
    bool toolsEnabled_ = false;
    int32_t pendingTool_ = 0;  // Hide, Show or Edit chosen before the analysis ended
    bool previewDue_ = false;
    bool applyingScheme_ = false;
    uint64_t noteUntilFrame_ = 0;  // the frame that ends the "Finding the stars..." note (0: none)
    bool readingImage_ = false;  // inside run_.readImage, whose failure box must stay up
    int wheelRemainder_ = 0;
    int resultTimer_ = 0;
    // Moving or sizing: begun by a change of the shown window's geometry, ended when no change
    // has come for a while or the application loses activation.
    bool sizeMove_ = false;
    QRect shownGeometry_;
    QBasicTimer sizeMoveEnd_;
    // A drag of an edge or the title bar brings a new geometry every few milliseconds.
    int sizeMoveQuietMs_ = 250;
    void *previousSinkContext_ = nullptr;
    void (*previousSink_)(void *, const char *, const char *, uint32_t) = nullptr;
};
