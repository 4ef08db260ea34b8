#include "ui/main_dialog.h"

#include "help/help_viewer.h"
#include "ui/about_dialog.h"
#include "ui/screen_stretch_controls.h"
#include "ui/light_source_table_dialog.h"
#include "ui/options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "params/color_scheme.h"
#include "params/parameter_operations.h"
#include "preview/screen_stretch.h"
#include "runtime/debug_report.h"
#include "runtime/message_sink.h"
#include "ui/color_schemes.h"
#include "ui/dialog_events.h"
#include "ui/message_boxes.h"
#include "ui/proxy_window.h"
#include "ui/tool_icons.h"
#include "ui/zoom_steps.h"

namespace {

constexpr QSize kDialogUnitsSize(669, 449);
// The settings column (selector, group boxes, rows, the editor), in dialog units: it scrolls when
// the dialog is lower than its full height. Its area reaches the dialog's right edge; a scroll
// bar, when shown, covers the group boxes' right border only.
constexpr QRect kSettingsColumn(456, 43, 208, 386);
constexpr int kSettingsColumnAreaWidth = 213;
// The dialog may be made this much smaller than its full size (at most 1024 x 640 pixels at the
// usual font): the preview gives the width, the settings column scrolls for the height.
constexpr QSize kSmallestDialog(1000, 620);
constexpr int kPaintBeforeReadMs = 50;
// What a window manager's frame and title bar take around the client area, at most.
constexpr QSize kWindowFrameRoom(12, 40);

struct RowPlacement {
    const char *label;
    int32_t edit, trackbar;
    int32_t y;  // of the label, in dialog units
};

// The fourteen rows in their three group boxes.
constexpr RowPlacement kRows[] = {
    {"&Quantity", 1025, 1026, 77},          {"&Intensity", 1005, 1004, 99},
    {"&Length", 1007, 1006, 121},           {"&Angle", 1009, 1008, 143},
    {"&Number of Points", 1011, 1010, 165}, {"&Spike Sharpness", 1022, 1024, 187},
    {"Spi&ke Spread", 1032, 1033, 209},     {"&Color Saturation", 1013, 1012, 248},
    {"Color H&ue", 1180, 1181, 270},        {"&Rainbow Intensity", 1015, 1014, 292},
    {"Rainbow &Frequency", 1017, 1016, 314}, {"S&econdary Spike Intensity", 1019, 1018, 353},
    {"Soft Flare Intensit&y", 1021, 1020, 375}, {"Rin&g Flare Intensity", 1027, 1029, 397},
};

constexpr const char *kToolTips[5] = {
    "Hand Panning Tool (H) - use this tool to move the image in the display area, or double click to fit in view",
    "Zoom Tool (Z) - use this tool to zoom the image in or out, double click to go to 100%",
    "Hide Effects Tool (X) - use this tool to turn unwanted effects off, drag to do multiples; hold down the Alt key to reveal previously hidden effects",
    "Show Effects Tool (+) - use this tool to toggle previously hidden effects on, drag to do multiples; hold down the Alt key to hide them",
    "Edit Effects Tool (*) - use this tool to edit the intensity, color, and position of effects; Double-click to add new effects, Alt-click to hide effects",
};

constexpr const char *kOkTip = "OK - Commit changes and return to the editor.";
constexpr const char *kCancelTip = "Cancel (Esc) - Close this dialog without making any changes.";
constexpr const char *kResetTip = "Reset (Esc) - Reset the dialog but do not exit.";

// Tool icons: button then label, with their identifiers and y positions.
constexpr int32_t kToolIcons[5] = {1043, 1044, 1123, 1184, 1245};
constexpr int32_t kToolLabels[5] = {1169, 1170, 1171, 1185, 1246};
constexpr const char *kToolNames[5] = {"Pan", "Zoom", "Hide", "Show", "Edit"};

// A double-click on a tool icon: fit (Pan) or actual pixels (Zoom).
class ToolIcon : public QToolButton {
public:
    using QToolButton::QToolButton;
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override {
        if (onDoubleClick) onDoubleClick();
    }
};

class ClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent *) override {
        if (onClick) onClick();
    }
};

QPixmap LogoPixmap(const QSize &size) {
    QPixmap pixmap(size);
    pixmap.fill(QColor(10, 14, 30));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF star(size.width() * 0.22, size.height() * 0.5);
    p.setPen(QPen(QColor(255, 240, 200), 1.2));
    for (int i = 0; i < 4; ++i) {
        const double a = i * M_PI / 4;
        const double r = size.height() * 0.42;
        p.drawLine(star - QPointF(std::cos(a) * r, std::sin(a) * r), star + QPointF(std::cos(a) * r, std::sin(a) * r));
    }
    p.setPen(QColor(230, 230, 240));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(std::max(7, size.height() / 4));
    p.setFont(f);
    p.drawText(QRect(int(size.width() * 0.4), 0, int(size.width() * 0.6), size.height()), Qt::AlignCenter | Qt::TextWordWrap,
               "Vexolite\nPro 3");
    return pixmap;
}

}  // namespace

MainDialog::MainDialog(DialogRun &run, QWidget *parent) : QDialog(parent), run_(run) {
    setObjectName("VEXOLITEDIALOG_ADVANCED");
    setWindowTitle("Vexolite Pro 3");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);
    units_ = DialogUnits::ForFont(font);
    // Without a settings file the file's default tool (index 2) would be Hide, which waits for
    // the analysis and hides stars at a click: a new user starts with Zoom.
    if (!ReadUISettings(ui_)) ui_.proxyTool = TOOL_ZOOM - 1;
    if (run_.parameters) {
        run_.parameters->outputSpikesOnly = 0;
        initial_ = *run_.parameters;
    }
    // The dialog is the message-box parent from here on (filling the selector may report).
    previousSink_ = InstallDialogMessageSink(this, &previousSinkContext_);
    BuildControls();
    initialClient_ = units_.Rect(QRect(QPoint(0, 0), kDialogUnitsSize)).size();
    resize(initialClient_);
    setMinimumSize(initialClient_.boundedTo(kSmallestDialog));
    ApplyColorScheme(ReadColorScheme());
    SetCurrentControlSet(CTLSET_MAIN);
    qApp->installEventFilter(this);
    resultTimer_ = startTimer(50);
}

MainDialog::~MainDialog() {
    qApp->removeEventFilter(this);
    // The render thread goes first: nothing may post to a window that is gone.
    if (proxy_) proxy_->StopRendering();
    SetMessageSink(previousSink_, previousSinkContext_);
}

QWidget *MainDialog::Place(QWidget *widget, int32_t id, QRect du, int32_t topLeftMask, int32_t bottomRightMask) {
    if (id) widget->setObjectName(QString::number(id));
    if (column_ && kSettingsColumn.contains(du.topLeft())) {
        // Inside the settings column: placed on its page, which scrolls as one.
        widget->setParent(column_->widget());
        widget->setGeometry(units_.Rect(du.translated(-kSettingsColumn.topLeft())));
        return widget;
    }
    const QRect px = units_.Rect(du);
    widget->setGeometry(px);
    layout_.push_back({widget, px, topLeftMask, bottomRightMask});
    return widget;
}

void MainDialog::BuildSettingsColumn() {
    auto *area = new QScrollArea(this);
    area->setObjectName("settingsColumn");
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(false);
    auto *page = new QWidget;
    page->setObjectName("settingsPage");
    page->resize(units_.Rect(QRect(QPoint(0, 0), kSettingsColumn.size())).size());
    area->setWidget(page);
    Place(area, 0, {kSettingsColumn.x(), kSettingsColumn.y(), kSettingsColumnAreaWidth, kSettingsColumn.height()}, 1, 3);
    column_ = area;
    // A row reached by its letter or Tab while scrolled out of view comes into it.
    connect(qApp, &QApplication::focusChanged, area, [area, page](QWidget *, QWidget *now) {
        if (now && page->isAncestorOf(now)) area->ensureWidgetVisible(now, 0, 4);
    });
}

// The controls under the preview, left to right; they share the preview's width, which shrinks
// with the dialog, so a row layout spaces them rather than fixed places.
QWidget *MainDialog::BuildPreviewOptionsRow(const std::vector<QWidget *> &widgets) {
    auto *row = new QWidget(this);
    row->setObjectName("previewOptions");
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(units_.X(6));
    for (QWidget *w : widgets) {
        w->setParent(row);
        layout->addWidget(w);
    }
    layout->insertStretch(1, 1);
    Place(row, 0, {28, 432, 430, 14}, 2, 3);
    return row;
}

void MainDialog::BuildControls() {
    ok_ = new QPushButton("OK", this);
    cancel_ = new QPushButton("Cancel", this);
    Place(ok_, 1, {558, 6, 72, 14});
    Place(cancel_, 2, {558, 27, 72, 14});
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

    auto *logo = new ClickableLabel(this);
    Place(logo, 1084, {471, 6, 71, 36});
    logo->setPixmap(LogoPixmap(logo->size()));
    logo->setToolTip("Click to see Vexolite Pro 3 version information, help, and online resources.");
    logo->onClick = [this] { ShowAboutDialog(this); };
    auto *help = new QToolButton(this);
    Place(help, 1192, {640, 5, 21, 20});
    help->setText("?");
    help->setAutoRaise(true);
    help->setToolTip("Help (?) - Click to see help for this Dialog.");
    connect(help, &QToolButton::clicked, this, [this] { ShowHelp(1192); });
    BuildHelpMenu(help);

    BuildSettingsColumn();
    auto *settingsFrame = new QGroupBox("Se&ttings:", this);
    Place(settingsFrame, 1046, {458, 51, 206, 377});
    settingsFrame->lower();
    for (const auto &[id, title, box] : {std::tuple{1079, "Main Diffraction Spikes", QRect(463, 67, 195, 168)},
                                         std::tuple{1080, "Effects Color", QRect(463, 238, 195, 102)},
                                         std::tuple{1081, "Secondary Effects", QRect(463, 343, 195, 80)}}) {
        auto *group = new QGroupBox(title, this);
        Place(group, id, box);
        group->lower();
    }
    editorGroup_ = new QGroupBox("Edit Individual Effect", this);
    Place(editorGroup_, 1277, {460, 51, 200, 188});
    editorGroup_->hide();
    settingsFrame->lower();
    BuildSelector();
    BuildSliderRows();
    BuildEditorRows();

    effectsOnly_ = new QCheckBox("Effects &Only", this);
    effectsOnly_->setObjectName("1122");
    effectsOnly_->setToolTip(kEffectsOnlyTip);
    connect(effectsOnly_, &QCheckBox::toggled, this, [this](bool on) {
        if (!run_.parameters || run_.parameters->outputSpikesOnly == (on ? 1 : 0)) return;
        run_.parameters->outputSpikesOnly = on ? 1 : 0;
        ControlSetEventHandler(CTLSETEVNT_CHECKBOX, 1122);
        ParametersChanged();
    });
    preview_ = new QCheckBox("&Preview", this);
    preview_->setObjectName("1002");
    preview_->setToolTip("Preview (P) - Check to see a preview of the modified image, uncheck to see the original image");
    preview_->setChecked(true);
    connect(preview_, &QCheckBox::toggled, this, [this](bool on) {
        if (proxy_) proxy_->SetPreviewOn(on);
        if (ui_.previewChecked == (on ? 1 : 0)) return;
        ui_.previewChecked = on ? 1 : 0;
        WriteUISettings(ui_);
    });
    // An image still to be read is judged once it is (ReadImage).
    const ScreenStretchControls stretch = MakeScreenStretchControls(
        this, run_.readImage ? nullptr : run_.preview.hostImage, [this](bool on) { if (proxy_) proxy_->SetScreenStretch(on); });
    linearNote_ = stretch.note;
    auto *configure = new QPushButton("Configure", this);
    Place(configure, 1191, {472, 432, 44, 14}, 3, 3);
    configure->setToolTip("(F10) - Configure plug-in options.");
    connect(configure, &QPushButton::clicked, this, [this] { ShowOptionsDialog(this, this); });
    auto *support = new QPushButton("Help and Support", this);
    Place(support, 1000, {537, 432, 107, 14}, 3, 3);
    support->setToolTip("Click here for links to help and support resources.");
    connect(support, &QPushButton::clicked, this, [this] { ShowHelpAndSupport(this); });
    // The project's own documentation: the manual, in the help viewer.
    auto *link = new QLabel("<a href=\"manual\">Vexolite Pro 3 Manual</a>", this);
    link->setObjectName("1082");
    link->setToolTip("Click here to open the manual.");
    connect(link, &QLabel::linkActivated, this, [] { DisplayHelpInViewer(HelpFilePath()); });
    BuildPreviewOptionsRow({link, stretch.box, stretch.note, effectsOnly_, preview_});
    auto *grip = new QSizeGrip(this);
    Place(grip, 1083, {649, 429, 21, 20}, 3, 3);

    BuildToolColumn();
    BuildPreviewArea();
    if (run_.readImage) proxy_->SetNote("Reading the image...");
    ok_->raise();
    cancel_->raise();
    ok_->setToolTip(kOkTip);
    cancel_->setToolTip(kCancelTip);
}

void MainDialog::BuildSliderRows() {
    const auto definitions = MainSliderDefinitions();
    for (size_t i = 0; i < std::size(kRows) && i < definitions.size(); ++i) {
        const RowPlacement &r = kRows[i];
        auto row = std::make_unique<SliderRow>(this, definitions[i], r.label, r.edit, r.trackbar);
        Place(row->leftIcon(), 0, {465, r.y, 20, 10});
        Place(row->label(), 0, {492, r.y, 105, 9});
        Place(row->edit(), 0, {602, r.y, 27, 10});
        Place(row->helpButton(), 0, {635, r.y, 12, 10});
        Place(row->trackbar(), 0, {487, r.y + 9, 147, 11});
        row->leftIcon()->setIconSize(row->leftIcon()->size());
        row->Bind(run_.parameters);
        row->onChanged = [this] { ParametersChanged(); };
        SliderRow *rowPointer = row.get();
        row->onHelp = [this, rowPointer](const SliderDefinition &) {
            ShowHelp(rowPointer->trackbar()->objectName().toUInt());
        };
        row->Reload();
        rows_.push_back(std::move(row));
    }
}

void MainDialog::BuildToolColumn() {
    for (int i = 0; i < 5; ++i) {
        auto *icon = new ToolIcon(this);
        Place(icon, kToolIcons[i], {4, 18 + 50 * i, 21, 20}, 0, 0);
        icon->setCheckable(true);
        icon->setAutoRaise(true);
        icon->setFocusPolicy(Qt::NoFocus);
        icon->setIconSize(icon->size() - QSize(4, 4));
        icon->setToolTip(kToolTips[i]);
        connect(icon, &QToolButton::clicked, this, [this, i] { SelectTool(i + 1); });
        if (i == 0) icon->onDoubleClick = [this] { SetFitInView(true); };
        if (i == 1) icon->onDoubleClick = [this] { ActualPixels(); };
        tools_[i] = icon;
        auto *label = new QLabel(kToolNames[i], this);
        Place(label, kToolLabels[i], {2, 39 + 50 * i, 25, 10}, 0, 0);
        label->setAlignment(Qt::AlignHCenter);
    }
    // Hide, Show and Edit wait for the analysis.
    for (int i = 2; i < 5; ++i) tools_[i]->setEnabled(false);
}

void MainDialog::BuildPreviewArea() {
    auto *frame = new QFrame(this);
    Place(frame, 1049, {28, 1, 425, 427}, 0, 3);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->lower();
    proxy_ = new ProxyWindow(run_, this);
    Place(proxy_, 0, {29, 6, 412, 411}, 0, 3);
    proxy_->onViewChanged = [this] { UpdateViewControls(); };
    proxy_->onDialogMessage = [this](const PreviewPost &m) { HandlePreviewMessage(m); };
    proxy_->onFitChanged = [this](bool fit) { fit_ = fit; };
    proxy_->onContextMenu = [this](const QPoint &global) { ShowPreviewMenu(global); };
    proxy_->onEditEffect = [this](int64_t effect) { OpenEffectInEditor(effect); };

    zoomOut_ = new QToolButton(this);
    Place(zoomOut_, 1042, {31, 419, 7, 7}, 2, 2);
    zoomOut_->setText("-");
    zoomOut_->setToolTip("Zoom Out One Step (CNTL -)");
    connect(zoomOut_, &QToolButton::clicked, this, [this] { ZoomOut(); });
    zoomIn_ = new QToolButton(this);
    Place(zoomIn_, 1045, {41, 419, 7, 7}, 2, 2);
    zoomIn_->setText("+");
    zoomIn_->setToolTip("Zoom In One Step (CNTL +)");
    connect(zoomIn_, &QToolButton::clicked, this, [this] { ZoomIn(); });
    for (QToolButton *b : {zoomOut_, zoomIn_}) b->setFocusPolicy(Qt::NoFocus);
    zoomText_ = new QLabel(this);
    Place(zoomText_, 1085, {51, 418, 39, 9}, 2, 2);
    zoomText_->setToolTip("Current zoom level");
    zoomMenuButton_ = new QToolButton(this);
    Place(zoomMenuButton_, 1087, {93, 418, 11, 9}, 2, 2);
    zoomMenuButton_->setArrowType(Qt::DownArrow);
    zoomMenuButton_->setFocusPolicy(Qt::NoFocus);
    zoomMenuButton_->setToolTip("Select a zoom level (V)");
    connect(zoomMenuButton_, &QToolButton::clicked, this,
            [this] { ShowZoomMenu(zoomMenuButton_->mapToGlobal(QPoint(0, zoomMenuButton_->height()))); });
    progress_ = new QProgressBar(this);
    Place(progress_, 1031, {107, 418, 52, 9}, 2, 2);
    progress_->setTextVisible(false);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    hScroll_ = new QScrollBar(Qt::Horizontal, this);
    Place(hScroll_, 1030, {163, 418, 278, 9}, 2, 3);
    vScroll_ = new QScrollBar(Qt::Vertical, this);
    Place(vScroll_, 1028, {442, 6, 10, 411}, 1, 3);
    for (QScrollBar *bar : {hScroll_, vScroll_}) bar->setFocusPolicy(Qt::NoFocus);
    connect(hScroll_, &QScrollBar::valueChanged, this, [this](int v) { proxy_->ScrollTo(v, proxy_->scrollPosition().y()); });
    connect(vScroll_, &QScrollBar::valueChanged, this, [this](int v) { proxy_->ScrollTo(proxy_->scrollPosition().x(), v); });
}

void MainDialog::Open() {
    PlaceWindow();
    if (proxy_) {
        SelectTool(ui_.proxyTool >= 0 && ui_.proxyTool <= 4 ? ui_.proxyTool + 1 : TOOL_ZOOM);
        preview_->setChecked(ui_.previewChecked != 0);
        proxy_->SetPreviewOn(ui_.previewChecked != 0);
        SetFitInView(true);
        previewDue_ = true;
    }
    if (run_.currentResult && run_.currentResult() == 0 && !rows_.empty()) {
        rows_[0]->edit()->setFocus(Qt::OtherFocusReason);
        rows_[0]->edit()->selectAll();
    }
}

// The render thread starts once the window has been shown and painted: choosing the pixel
// format and starting the thread take from a tenth to half a second, and the window need not
// wait for them. The splash and the first frame follow as before. An image still to be read is
// read first: the render thread waits on the analysis, which starts with the read.
void MainDialog::StartPreview() {
    if (!previewDue_ || ending_ || !proxy_ || readingImage_) return;
    if (run_.readImage) {
        // The window is painted before the read holds this thread (the file may take a second
        // or more to arrive).
        QTimer::singleShot(kPaintBeforeReadMs, this, [this] {
            if (ReadImage()) StartPreview();
        });
        return;
    }
    previewDue_ = false;
    if (!proxy_->StartRendering() && proxy_->task() == nullptr && run_.setResultIfNoError)
        run_.setResultIfNoError(-50);
    proxy_->ReleaseDialog();
}

// The host image's pixels, when the dialog opened before them; true when they were read now. The
// analysis starts with them. A failed read tells the user in a box, which stays until it is
// answered (the result cell, set before it, would close it at once); then the dialog ends.
bool MainDialog::ReadImage() {
    if (!run_.readImage || ending_) return false;
    // Taken once: a box the read shows runs a loop of its own, where another exposure of the
    // window could ask again.
    const std::function<bool()> readImage = std::move(run_.readImage);
    run_.readImage = nullptr;
    readingImage_ = true;
    const bool read = readImage();
    readingImage_ = false;
    if (!read) {
        if (!ending_) EndWithCancel();  // a stop asked for during the box has ended it already
        return false;
    }
    if (proxy_) proxy_->SetAnalysing(true, 0);
    // Judged after the preview has started (this returns first): a pass over the whole image.
    QTimer::singleShot(0, this, [this] {
        if (linearNote_ && run_.preview.hostImage)
            linearNote_->setVisible(LooksLinear(ImageCodeStatistics(*run_.preview.hostImage)));
    });
    return true;
}

// The saved client rectangle (never smaller than the resource size) when it lies within the
// work area of a screen; else on the nearest screen's work area, no larger than it, centred.
// Without one, centred over the screen, a third of the free height from the top.
void MainDialog::PlaceWindow() {
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    const int32_t *r = ui_.dialogRect;
    if (run_.useStoredWindowRect && r[2] > r[0] && r[3] > r[1]) {
        QRect saved(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
        saved.setSize(saved.size().expandedTo(minimumSize()));
        setGeometry(PlaceOnScreen(saved));
        return;
    }
    // On a small screen (1280 x 720, a panel) the full size would reach below its edge: the
    // dialog takes the work area, less room for the window's frame.
    const QSize size = initialClient_.boundedTo(work.size() - kWindowFrameRoom).expandedTo(minimumSize());
    resize(size);
    move(work.left() + std::max(0, (work.width() - size.width()) / 2),
         work.top() + std::max(0, (work.height() - size.height()) / 3));
}

QRect MainDialog::PlaceOnScreen(QRect client) const {
    QScreen *nearest = nullptr;
    int64_t nearestDistance = INT64_MAX;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect area = s->availableGeometry();
        if (area.contains(client)) return client;
        const QPoint d = area.center() - client.center();
        const int64_t distance = int64_t(d.x()) * d.x() + int64_t(d.y()) * d.y();
        if (distance < nearestDistance) nearest = s, nearestDistance = distance;
    }
    if (!nearest) return client;
    const QRect area = nearest->availableGeometry();
    client.setSize(client.size().boundedTo(area.size() - kWindowFrameRoom).expandedTo(minimumSize()));
    client.moveCenter(area.center());
    return client;
}

void MainDialog::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    const QSize delta = event->size() - initialClient_;
    for (const LayoutItem &item : layout_) {
        QRect r = item.initial;
        if (item.topLeftMask & 1) r.moveLeft(r.left() + delta.width()), r.setWidth(item.initial.width());
        if (item.topLeftMask & 2) r.moveTop(r.top() + delta.height()), r.setHeight(item.initial.height());
        if (item.bottomRightMask & 1) r.setRight(item.initial.right() + delta.width());
        if (item.bottomRightMask & 2) r.setBottom(item.initial.bottom() + delta.height());
        if (item.widget == proxy_) proxy_->SetGeometryLocked(r);
        else item.widget->setGeometry(r);
    }
    if (proxy_ && fit_) proxy_->ZoomAt(proxy_->FitZoom());
    UpdateViewControls();
}

void MainDialog::UpdateViewControls() {
    if (!proxy_) return;
    const double zoom = proxy_->zoom();
    zoomText_->setText(QString::asprintf(" %-3.2f%%", zoom));
    zoomIn_->setEnabled(zoom < kMaximumZoom - 1e-9);
    zoomOut_->setEnabled(zoom > kMinimumZoom + 1e-9);
    const QSize range = proxy_->scrollRange();
    const QSize page = proxy_->viewSize();
    const QSignalBlocker bh(hScroll_), bv(vScroll_);
    hScroll_->setRange(0, range.width());
    hScroll_->setPageStep(std::max(1, page.width()));
    hScroll_->setValue(proxy_->scrollPosition().x());
    vScroll_->setRange(0, range.height());
    vScroll_->setPageStep(std::max(1, page.height()));
    vScroll_->setValue(proxy_->scrollPosition().y());
}

void MainDialog::ReloadControls() {
    for (auto &row : rows_) row->Reload();
    if (run_.parameters) {
        const QSignalBlocker block(effectsOnly_);
        effectsOnly_->setChecked(run_.parameters->outputSpikesOnly != 0);
    }
}

// A value changed: the selected entry no longer describes the settings unless it still equals
// them, and the preview is rendered again.
void MainDialog::ParametersChanged() {
    if (!applyingEntry_ && run_.parameters) {
        const int index = selector_->currentIndex();
        if (index >= 0 && size_t(index) < entries_.size() && !SameValues(entries_[size_t(index)], *run_.parameters))
            selector_->setCurrentIndex(-1);
    }
    if (proxy_) proxy_->Invalidate();
}

// The choice is kept in the settings file at once, so that a dialog closed any way reopens
// with it. Hide, Show and Edit wait for the analysis: chosen before it ends (the saved tool at
// opening), they are taken when the tools are enabled.
void MainDialog::SelectTool(int32_t tool) {
    if (tool < TOOL_PAN || tool > TOOL_EDIT) return;
    pendingTool_ = tool >= TOOL_HIDE && !toolsEnabled_ ? tool : TOOL_NONE;
    if (ui_.proxyTool != tool - 1) {
        ui_.proxyTool = tool - 1;
        WriteUISettings(ui_);
    }
    if (pendingTool_ != TOOL_NONE) return;
    if (proxy_ && proxy_->tool() != tool) proxy_->SetTool(tool);
    UpdateToolIcons();
}

void MainDialog::UpdateToolIcons() {
    const int32_t tool = proxy_ ? proxy_->tool() : 0;
    for (int i = 0; i < 5; ++i) tools_[i]->setChecked(toolsEnabled_ || i < 2 ? tool == i + 1 : false);
}

void MainDialog::ZoomIn() {
    fit_ = false;
    proxy_->ZoomAt(ZoomInStep(proxy_->zoom()));
}

void MainDialog::ZoomOut() {
    fit_ = false;
    proxy_->ZoomAt(ZoomOutStep(proxy_->zoom()));
}

void MainDialog::SetFitInView(bool fit) {
    fit_ = fit;
    if (fit && proxy_) proxy_->ZoomAt(proxy_->FitZoom());
}

void MainDialog::ActualPixels() {
    fit_ = false;
    proxy_->ZoomAt(100.0);
}

void MainDialog::FitOnScreen() {
    QScreen *s = screen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    const QMargins frame = frameGeometry().size() == size() ? QMargins() :
        QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                 frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    setGeometry(area.marginsRemoved(frame));
}

void MainDialog::wheelEvent(QWheelEvent *event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool alt = mods & Qt::AltModifier, shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
    // Qt reports Alt + wheel as a horizontal wheel; both axes count.
    const QPoint delta = event->angleDelta();
    const bool horizontal = delta.x() != 0 && delta.y() == 0;
    wheelRemainder_ += horizontal ? delta.x() : delta.y();
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches == 0) return event->accept();
    if (alt && shift) {
        for (int i = 0; i < std::abs(notches); ++i) notches > 0 ? ZoomIn() : ZoomOut();
    } else if (ctrl && !shift) {
        // Ctrl + wheel zooms a step per notch about the image point under the pointer, as image
        // viewers do (about the centre when the pointer is off the preview).
        fit_ = false;
        const QPoint at = proxy_->mapFromGlobal(event->globalPosition().toPoint());
        const bool inside = proxy_->rect().contains(at);
        double zoom = proxy_->zoom();
        for (int i = 0; i < std::abs(notches); ++i) zoom = notches > 0 ? ZoomInStep(zoom) : ZoomOutStep(zoom);
        proxy_->ZoomAt(zoom, inside ? &at : nullptr);
    } else if (alt) {
        fit_ = false;
        proxy_->ZoomAt(proxy_->zoom() * std::pow(1.1, notches));
    } else if (shift) {
        const QSize page = proxy_->viewSize();
        if (horizontal || ctrl) proxy_->ScrollBy(-notches * page.width(), 0);
        else proxy_->ScrollBy(0, -notches * page.height());
    } else {
        const bool sideways = horizontal;
        if (sideways) proxy_->ScrollBy(-notches * 10, 0);
        else proxy_->ScrollBy(0, -notches * 10);
    }
    event->accept();
}

void MainDialog::SetCurrentControlSet(int32_t index) {
    if (index < CTLSET_NONE || index > CTLSET_EDITOR_ALT) return;
    if (controlSet_ != CTLSET_NONE) ControlSetEventHandler(CTLSETEVNT_DEACTIVATE, 0);
    const bool main = index == CTLSET_MAIN;
    for (auto &row : rows_)
        for (QWidget *w : {static_cast<QWidget *>(row->label()), static_cast<QWidget *>(row->edit()),
                           static_cast<QWidget *>(row->trackbar()), static_cast<QWidget *>(row->leftIcon()),
                           static_cast<QWidget *>(row->helpButton())})
            w->setVisible(main);
    // The settings frame too: its title would sit under the editor's "Edit Individual Effect".
    for (const char *id : {"1046", "1079", "1080", "1081", "1023", "1050"})
        if (QWidget *w = findChild<QWidget *>(id)) w->setVisible(main);
    editorGroup_->setVisible(index == CTLSET_EDITOR || index == CTLSET_EDITOR_ALT);
    controlSet_ = index;
    ControlSetEventHandler(CTLSETEVNT_INIT, index);
    update();
}

bool MainDialog::ControlSetEventHandler(int32_t event, intptr_t argument) {
    if (controlSet_ == CTLSET_EDITOR || controlSet_ == CTLSET_EDITOR_ALT) return EditorEventHandler(event, argument);
    if (controlSet_ != CTLSET_MAIN) return true;
    switch (event) {
        case CTLSETEVNT_INIT:
            ok_->setText("OK");
            cancel_->setText("Cancel");
            ok_->setToolTip(kOkTip);
            cancel_->setToolTip(kCancelTip);
            ok_->setFocus();
            return true;
        case CTLSETEVNT_END_OK: EndWithOk(); return true;
        case CTLSETEVNT_END_CANCEL:
            if (resetMode_) {
                ResetToInitialSettings();
                return true;
            }
            if (run_.setResultIfNoError) run_.setResultIfNoError(-128);
            REPORT_TRACE("CTLSETEVNT_END_CANCEL in ControlSetEventHandler(), *gResult set to %d.",
                         run_.currentResult ? run_.currentResult() : -128);
            EndWithCancel();
            return true;
        case CTLSETEVNT_KEY: {
            const int key = int(argument & 0xFFFF);
            const bool released = (argument >> 31) & 1;
            if (key == 0) SetResetMode(false);
            else if (key == 18) SetResetMode(!released);
            return true;
        }
        default: return true;
    }
}

void MainDialog::ResetToInitialSettings() {
    if (controlSet_ == CTLSET_MAIN) ApplySelectorEntry(1);
}

void MainDialog::SetResetMode(bool on) {
    if (resetMode_ == on) return;
    resetMode_ = on;
    cancel_->setText(on ? "Reset" : "Cancel");
    cancel_->setToolTip(on ? kResetTip : kCancelTip);
}

void MainDialog::accept() {
    if (ending_) return;
    const int32_t set = controlSet_;
    ControlSetEventHandler(CTLSETEVNT_END_OK, 0);
    if (set != CTLSET_MAIN && set != CTLSET_NONE) SetCurrentControlSet(CTLSET_MAIN);
    else if (set == CTLSET_NONE) EndWithOk();
}

void MainDialog::reject() {
    if (ending_) return;
    const int32_t set = controlSet_;
    ControlSetEventHandler(CTLSETEVNT_END_CANCEL, 0);
    if (set != CTLSET_MAIN && set != CTLSET_NONE) SetCurrentControlSet(CTLSET_MAIN);
    else if (set == CTLSET_NONE) {
        if (run_.setResultIfNoError) run_.setResultIfNoError(-128);
        EndWithCancel();
    }
}

void MainDialog::EndWithOk() {
    ending_ = true;
    // The client rectangle: it is what placing the window sets, so a window manager's frame is
    // not added to the size at every run.
    const QRect client = geometry();
    ui_.dialogRect[0] = client.left(), ui_.dialogRect[1] = client.top();
    ui_.dialogRect[2] = client.right() + 1, ui_.dialogRect[3] = client.bottom() + 1;
    WriteUISettings(ui_);
    if (proxy_) proxy_->StopRendering();
    done(QDialog::Accepted);
}

void MainDialog::EndWithCancel() {
    ending_ = true;
    // A menu or a box opened over the dialog (About, a message, a file chooser) runs a loop of its own that
    // would keep the dialog's from ending: each is cancelled first, the innermost first.
    for (int open = 0; open < 16 && QApplication::activePopupWidget(); ++open) QApplication::activePopupWidget()->close();
    for (int open = 0; open < 16; ++open) {
        auto *nested = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!nested || nested == this) break;
        nested->reject();
        if (QApplication::activeModalWidget() == nested) break;  // it refused to close
    }
    if (proxy_) proxy_->StopRendering();
    done(QDialog::Rejected);
}

// The window system tells of each new position and size but not of the start and end of a
// drag: the first change starts moving or sizing, a quiet spell ends it.
void MainDialog::NoteSizeMove(QEvent *event) {
    if (event->type() == QEvent::Show) shownGeometry_ = geometry();
    if ((event->type() != QEvent::Move && event->type() != QEvent::Resize) || !isVisible() || ending_) return;
    if (geometry() == shownGeometry_) return;
    shownGeometry_ = geometry();
    if (!sizeMove_ && proxy_) proxy_->BeginSizeMove();
    sizeMove_ = true;
    sizeMoveEnd_.start(sizeMoveQuietMs_, this);
}

void MainDialog::EndSizeMove() {
    sizeMoveEnd_.stop();
    if (!sizeMove_) return;
    sizeMove_ = false;
    if (proxy_) proxy_->EndSizeMove();
}

// Anything that sets the result cell closes the dialog at its next message, and so does the
// host asking the run to end.
void MainDialog::timerEvent(QTimerEvent *event) {
    if (event->timerId() == sizeMoveEnd_.timerId()) return EndSizeMove();
    if (event->timerId() != resultTimer_) return QDialog::timerEvent(event);
    if (ending_) return;
    if (noteUntilFrame_ && proxy_ && proxy_->framesRendered() >= noteUntilFrame_) {
        proxy_->SetAnalysing(false);
        noteUntilFrame_ = 0;
    }
    if (run_.currentResult && run_.currentResult() != 0 && !readingImage_) return EndWithCancel();
    if (run_.hostAsksToStop && run_.hostAsksToStop()) EndWithCancel();
}

void MainDialog::HandlePreviewMessage(const PreviewPost &message) {
    if (const auto *progress = std::get_if<ProgressPost>(&message)) {
        ShowPreviewProgress(*progress);
    } else if (std::holds_alternative<ReadyPost>(message)) {
        toolsEnabled_ = true;
        // The stars are found; the first frame that draws them may take a while on a large
        // image (its levels, textures and effects): the note stays until it is rendered.
        proxy_->SetNote("Finding the stars...");
        noteUntilFrame_ = proxy_->framesRendered() + 1;
        for (int i = 2; i < 5; ++i) tools_[i]->setEnabled(true);
        if (pendingTool_ != TOOL_NONE) SelectTool(pendingTool_);
        UpdateToolIcons();
    } else if (std::holds_alternative<RepaintAreaPost>(message)) {
        proxy_->update();
    }
}

void MainDialog::ShowPreviewProgress(ProgressPost progress) {
    // Until the tools are enabled an empty bar means the analysis is still the one to show.
    if (progress.total <= 0 && !toolsEnabled_ && run_.analysisTotal && run_.preview.analysisDone)
        progress = {run_.preview.analysisDone->load(), *run_.analysisTotal};
    if (progress.total <= 0) {
        progress_->setRange(0, 1);
        progress_->setValue(0);
        return;
    }
    const int64_t done = std::min(progress.done, progress.total);
    if (progress_->maximum() != int(progress.total)) progress_->setRange(0, int(progress.total));
    progress_->setValue(int(done));
    if (!toolsEnabled_) proxy_->SetAnalysing(true, int(done * 100 / progress.total));
}

bool MainDialog::event(QEvent *e) {
    const uint32_t message = AppMessageOf(e);
    if (message == 0) {
        // The System theme follows the desktop: a light/dark switch changes the application's
        // palette, and the dialog takes the scheme that palette resolves to.
        if (e->type() == QEvent::ApplicationPaletteChange && scheme_ < 2 && !applyingScheme_) {
            applyingScheme_ = true;
            ApplyColorScheme(0);
            applyingScheme_ = false;
        }
        if (e->type() == QEvent::WindowDeactivate) {
            EndSizeMove();
            ControlSetEventHandler(CTLSETEVNT_KEY, 0);
        }
        NoteSizeMove(e);
        return QDialog::event(e);
    }
    auto *m = static_cast<AppMessageEvent *>(e);
    switch (message) {
        case DLGMSG_PARAMETERS_CHANGED: ParametersChanged(); break;
        case DLGMSG_RELOAD_CONTROLS: ReloadControls(); break;
        case DLGMSG_MESSAGE_BOX: ShowPostedMessageBox(this, e); break;
        case DLGMSG_COLOR_SCHEME:
            ApplyColorScheme(int32_t(m->wParam));
            WriteColorScheme(scheme_);
            break;
        case DLGMSG_HOOK_KEY: ControlSetEventHandler(CTLSETEVNT_KEY, m->wParam); break;
        default: break;
    }
    return true;
}

void MainDialog::ApplyColorScheme(int32_t scheme) {
    if (scheme < 0 || scheme >= kColorSchemeCount) scheme = kDefaultColorScheme;
    scheme_ = ResolveSystemScheme(scheme);
    const QPalette palette = SchemePalette(scheme_);
    setPalette(palette);
    setAutoFillBackground(true);
    const QColor normal = palette.color(QPalette::Base);
    const QColor active = scheme_ >= 2 ? ToQColor(SchemeColor(scheme_, COLORROLE_EDIT_ACTIVE)) : palette.color(QPalette::AlternateBase);
    for (auto &row : rows_) row->SetActiveColors(normal, active);
    DrawIcons(palette.color(QPalette::WindowText));
    // The menus the dialog keeps (settings, help) are windows of their own: they wear it too.
    for (QMenu *menu : findChildren<QMenu *>()) menu->setPalette(palette);
    // Rich text takes its link colour when the text is set, not from the palette at painting.
    if (auto *link = findChild<QLabel *>("1082"))
        link->setText(QString("<a href=\"manual\" style=\"color: %1\">Vexolite Pro 3 Manual</a>")
                          .arg(palette.color(QPalette::Link).name()));
    if (proxy_) proxy_->update();
}

void MainDialog::DrawIcons(const QColor &ink) {
    for (int i = 0; i < 5; ++i) tools_[i]->setIcon(QIcon(ToolIconPixmap(i + 1, tools_[i]->size(), ink)));
    for (size_t i = 0; i < rows_.size(); ++i) {
        QToolButton *icon = rows_[i]->leftIcon();
        icon->setIcon(QIcon(SliderIconPixmap(int(i), icon->width(), icon->height(), ink)));
    }
}

void MainDialog::ShowHelp(uint32_t controlId) { DisplayHTMLControlHelp(controlId, controlSet_); }

void MainDialog::ShowHelpForFocus() {
    // The control with the keyboard focus (its object name is its identifier) chooses the page.
    const QWidget *focus = QApplication::focusWidget();
    bool numeric = false;
    const uint32_t id = focus ? focus->objectName().toUInt(&numeric) : 0;
    ShowHelp(numeric ? id : 0);
}

void MainDialog::BuildHelpMenu(QToolButton *help) {
    // The dialog's help menu, on the "?" button's arrow.
    auto *menu = new QMenu(help);
    menu->setObjectName("HelpMenu");
    menu->addAction("Contents of the Manual", this, [] { DisplayHelpInViewer(HelpFilePath()); });
    menu->addAction("Help for This Dialog", this, [this] { ShowHelp(1192); });
    menu->addSeparator();
    menu->addAction("Light Source Table...", this, [this] { ShowLightSourceTableDialog(*run_.table, this); });
    menu->addAction("About Vexolite Pro 3...", this, [this] { ShowAboutDialog(this); });
    help->setMenu(menu);
    help->setPopupMode(QToolButton::MenuButtonPopup);
}
