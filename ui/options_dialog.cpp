/*
 * Builds and runs the modal options dialog, which holds two pending choices: the OpenGL drawing
 * setting and the colour scheme. The constructor reads the stored values, builds the controls and
 * then reflects the pending values in them. Button and radio clicks only change the pending
 * values. accept writes back just the values that differ from what was read, and tells the main
 * dialog of a new scheme. While the dialog exists it is the message sink, and message boxes posted
 * to it are shown by event().
 */
#include "ui/options_dialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

#include "gl/drawing_settings.h"
#include "help/help_viewer.h"
#include "params/color_scheme.h"
#include "runtime/debug_report.h"
#include "runtime/message_sink.h"
#include "ui/color_schemes.h"
#include "ui/dialog_events.h"
#include "ui/dialog_units.h"
#include "ui/main_dialog.h"
#include "ui/message_boxes.h"

namespace {

constexpr uint32_t kInformationIcon = 64;

// A theme button's object id, the scheme it selects, its x in dialog units, and its caption with
// that caption's id. A null label marks the System Theme button, which shows text instead of a
// picture and has no caption.
struct ThemeButton {
    int id;
    int32_t scheme;
    int x;
    const char *label;  // under the preset buttons
    int labelId;
};
// System Theme first: its button is the one schemes 0 and 1 mark.
constexpr ThemeButton kThemes[5] = {
    {1235, 0, 249, nullptr, 0},        {1237, 2, 19, "Very Dark", 1241}, {1238, 3, 74, "Dark", 1242},
    {1239, 4, 129, "Light", 1243},     {1240, 5, 184, "Very Light", 1244},
};

// An OpenGL radio's object id, the setting it selects, its y in dialog units, its text and an
// optional tooltip. radios_ is filled in this order.
struct DrawingRadio {
    int id;
    uint32_t setting;
    int y;
    const char *text;
    const char *tip;
};
constexpr DrawingRadio kRadios[4] = {
    {1187, OPTIMIZE_NONE, 68, "Software Rendering", nullptr},
    {1190, OPTIMIZE_FOR_COMPATIBILITY, 82, "Greater compatibility",
     "Select this option for the greatest compatibility with your current software."},
    {1188, OPTIMIZE_FOR_SPEED, 96, "Faster display", "Select this option for a faster display but with reduced display quality."},
    {1189, OPTIMIZE_FOR_QUALITY, 111, "Higher display quality", "Select this option for the best display quality."},
};

// The note names the choice as its radio button does.
const char *SettingPhrase(uint32_t setting) {
    // Settings 1 to 4 get a quoted clause, and any other value gives an empty string, so the note
    // still reads as a sentence without the clause.
    switch (setting) {
        case 1: return ", 'Higher display quality',";
        case 2: return ", 'Faster display',";
        case 3: return ", 'Greater compatibility',";
        case 4: return ", 'Software Rendering',";
        default: return "";
    }
}

// A theme button's picture: a small dialog drawn in the scheme's colours, framed when selected.
QIcon ThemePicture(int32_t scheme, QSize size, bool selected) {
    // Everything not painted below shows the button-face colour.
    QPixmap pixmap(size);
    const QColor face = ToQColor(SchemeColor(scheme, COLORROLE_BUTTON_FACE));
    const QColor edit = ToQColor(SchemeColor(scheme, COLORROLE_EDIT_BACKGROUND));
    const QColor text = ToQColor(SchemeColor(scheme, COLORROLE_WINDOW_TEXT));
    const QColor highlight = ToQColor(SchemeColor(scheme, COLORROLE_HIGHLIGHT));
    pixmap.fill(face);
    QPainter p(&pixmap);
    const int w = size.width(), h = size.height();
    // For a 40×44 icon, the edit strip starts at (5, 7) and is 30×8, the text bar starts at y 22
    // and is 3 high, and the highlight bar starts at y 29 and is 20 wide.
    p.fillRect(QRect(w / 8, h / 6, w * 3 / 4, h / 5), edit);
    p.fillRect(QRect(w / 8, h / 2, w * 3 / 4, h / 12), text);
    p.fillRect(QRect(w / 8, h * 2 / 3, w / 2, h / 12), highlight);
    if (selected) {
        p.setPen(QPen(highlight, 3));
        // Inset so that the whole 3-pixel pen stays inside the pixmap.
        p.drawRect(pixmap.rect().adjusted(1, 1, -2, -2));
    }
    return QIcon(pixmap);
}

}  // namespace

// The previous sink is kept so that the destructor can restore it. openingScheme_ is what accept
// compares against to decide whether anything is written.
OptionsDialog::OptionsDialog(QWidget *owner, QWidget *mainDialog) : QDialog(owner), mainDialog_(mainDialog) {
    setObjectName("206");
    setWindowTitle(kOptionsDialogTitle);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);
    previousSink_ = InstallDialogMessageSink(this, &previousSinkContext_);
    openingScheme_ = ReadColorScheme();
    pendingScheme_ = openingScheme_;
    // The stored setting, read into a copy: the one in force for this run stays as it is.
    ReadOpenGLRegistryData(stored_);
    pendingSetting_ = stored_.setting;
    // Must run before the two calls below, which dereference radios_ and themeButtons_; those
    // pointers stay null until the controls are built.
    BuildControls();
    SelectDrawingSetting(pendingSetting_);
    UpdateThemeButtons();
    setPalette(SchemePalette(ResolveSystemScheme(openingScheme_)));
    setAutoFillBackground(true);
}

// Puts back the sink that was in force before this dialog. ShowOptionsDialog's stack object runs
// this on every return path.
OptionsDialog::~OptionsDialog() { SetMessageSink(previousSink_, previousSinkContext_); }

// Converts a rectangle in dialog units to pixels using this dialog's font metrics. An id of 0
// leaves the object name empty, and the F1 handler then falls back to the help button's page.
void OptionsDialog::Place(QWidget *widget, int id, QRect dialogUnits) {
    const DialogUnits units = DialogUnits::ForFont(font());
    widget->setGeometry(units.Rect(dialogUnits));
    if (id) widget->setObjectName(QString::number(id));
}

void OptionsDialog::BuildControls() {
    // One build, no update check: the groups start under the help button, and the OpenGL group
    // ends below its last choice.
    const DialogUnits units = DialogUnits::ForFont(font());
    // 320×292 dialog units in total; every Place rectangle below lies within that area.
    setFixedSize(units.X(320), units.Y(292));

    Place(new QGroupBox("OpenGL Options", this), 0, {16, 27, 288, 103});
    auto *about = new QLabel("These options affect only the preview display.  Effects are written back to the image "
                             "using the highest quality in every case.", this);
    about->setWordWrap(true);
    Place(about, 0, {22, 44, 277, 18});
    Place(new QLabel("Optimize OpenGL drawing for:", this), 0, {65, 70, 103, 14});
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(kRadios[i].text, this);
        Place(radio, kRadios[i].id, {171, kRadios[i].y, 91, 12});
        if (kRadios[i].tip) radio->setToolTip(kRadios[i].tip);
        const uint32_t setting = kRadios[i].setting;
        // The setting is captured by value, so each radio keeps its own choice after the loop
        // ends.
        connect(radio, &QRadioButton::clicked, this, [this, setting] { SelectDrawingSetting(setting); });
        radios_[i] = radio;
    }

    Place(new QGroupBox("User Interface Theme Options", this), 1230, {16, 141, 288, 119});
    auto *themeText = new QLabel("Choose one of the preset themes, or the System Theme to match the colours of your desktop.", this);
    themeText->setWordWrap(true);
    Place(themeText, 1234, {21, 156, 278, 24});
    for (int i = 0; i < 5; ++i) {
        const ThemeButton &t = kThemes[i];
        auto *button = new QToolButton(this);
        Place(button, t.id, {t.x, 182, 51, 56});
        button->setCheckable(true);
        if (!t.label) {
            button->setText("System\nTheme");
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        } else {
            auto *label = new QLabel(t.label, this);
            label->setAlignment(Qt::AlignCenter);
            Place(label, t.labelId, {t.x + 2, 241, 47, 9});
        }
        const int32_t scheme = t.scheme;
        // A click only changes the pending scheme and the button pictures; nothing is stored until
        // OK.
        connect(button, &QToolButton::clicked, this, [this, scheme] { SelectScheme(scheme); });
        themeButtons_[i] = button;
    }

    auto *help = new QToolButton(this);
    Place(help, 1196, {285, 4, 21, 20});
    help->setText("?");
    help->setAutoRaise(true);
    help->setToolTip("Help (?) - Click to see help for this Dialog.");
    // Uses the same id that the F1 handler falls back to.
    connect(help, &QToolButton::clicked, this, [] { DisplayHTMLControlHelp(1196, CTLSET_MAIN); });

    auto *ok = new QPushButton("OK", this);
    Place(ok, 1199, {195, 268, 50, 15});
    ok->setDefault(true);
    ok->setToolTip("OK - Commit changes and close this dialog.");
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::accept);
    auto *cancel = new QPushButton("Cancel", this);
    Place(cancel, 1200, {255, 268, 50, 15});
    cancel->setToolTip("Cancel (Esc) - Close this dialog without making any changes.");
    connect(cancel, &QPushButton::clicked, this, &OptionsDialog::reject);
    // The style's own checked dot is faint on the dark schemes.
    UseSchemeIndicators(this);
}

void OptionsDialog::SelectDrawingSetting(uint32_t setting) {
    // Without an OpenGL decision there is nothing to choose from.
    const bool enabled = stored_.setting != OPTIMIZE_NOT_CONFIGURED;
    for (int i = 0; i < 4; ++i) {
        radios_[i]->setEnabled(enabled);
        radios_[i]->setChecked(kRadios[i].setting == setting);
    }
    // With no OpenGL decision stored, the pending setting stays equal to the stored one, so accept
    // writes nothing.
    if (enabled) pendingSetting_ = setting;
}

void OptionsDialog::SelectScheme(int32_t scheme) {
    // Out-of-range schemes are ignored, so pendingScheme_ always names a scheme that SchemeColor
    // and the theme pictures can use.
    if (scheme < 0 || scheme >= kColorSchemeCount) return;
    pendingScheme_ = scheme;
    UpdateThemeButtons();
}

void OptionsDialog::UpdateThemeButtons() {
    for (int i = 0; i < 5; ++i) {
        // Scheme 1 has no button of its own. With pendingScheme_ at 1, only button 0 is checked,
        // because the others select schemes 2 to 5.
        const bool selected = kThemes[i].scheme == pendingScheme_ || (i == 0 && pendingScheme_ == 1);
        auto *button = static_cast<QToolButton *>(themeButtons_[i]);
        button->setChecked(selected);
        if (kThemes[i].label) {
            // The picture is 12 pixels smaller than the button each way. The size comes from the
            // geometry Place gave the button, which is why this needs BuildControls to have run
            // first.
            const QSize size = button->size() - QSize(12, 12);
            button->setIconSize(size);
            button->setIcon(ThemePicture(kThemes[i].scheme, size, selected));
        }
    }
}

void OptionsDialog::accept() {
    if (pendingSetting_ != stored_.setting) {
        // stored_ is updated before the write, so what is written is the old record with only the
        // setting changed.
        stored_.setting = pendingSetting_;
        WriteOpenGLRegistryData(stored_, false);
        DebugReport report = MakeReport(DEBUGKIND_USER);
        ReportMessage(report, kInformationIcon, "Please Note",
                      "The OpenGL drawing setting you have chosen%s will take effect the next time the plug-in is started.",
                      SettingPhrase(pendingSetting_));
    }
    if (pendingScheme_ != openingScheme_) {
        WriteColorScheme(pendingScheme_);
        if (mainDialog_)
            QCoreApplication::postEvent(mainDialog_, new AppMessageEvent(DLGMSG_COLOR_SCHEME, pendingScheme_, 1));
        // Recolours this dialog as well, since only the application palette and the main dialog
        // are told of the change otherwise.
        setPalette(SchemePalette(ResolveSystemScheme(pendingScheme_)));
    }
    QDialog::accept();
}

bool OptionsDialog::event(QEvent *event) {
    // Message boxes posted from other threads through the sink are shown here, on the
    // user-interface thread.
    if (AppMessageOf(event) == DLGMSG_MESSAGE_BOX) {
        ShowPostedMessageBox(this, event);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F1 || key->key() == Qt::Key_Help) {
            // The control under the focus chooses the page.
            QWidget *focus = QApplication::focusWidget();
            bool numeric = false;
            // With no focus widget, or a name that is not a number, numeric stays false and the
            // help button's page (1196) is shown.
            const uint32_t id = focus ? focus->objectName().toUInt(&numeric) : 0;
            DisplayHTMLControlHelp(numeric ? id : 1196, CTLSET_MAIN);
            return true;
        }
    }
    return QDialog::event(event);
}

bool ShowOptionsDialog(QWidget *owner, QWidget *mainDialog) {
    OptionsDialog dialog(owner, mainDialog);
    // Over the owner (or the screen): centred, a third of the free height above it.
    const QRect area = owner ? owner->frameGeometry() : QApplication::primaryScreen()->availableGeometry();
    // Example: an owner frame of 800×600 at (100, 50) and a 480×438 dialog give x = 100 + 160 =
    // 260 and y = 50 + 162 / 3 = 104.
    QPoint at(area.x() + (area.width() - dialog.width()) / 2, area.y() + (area.height() - dialog.height()) / 3);
    if (const QScreen *screen = QApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // The max keeps the upper bound at or above the lower one, as std::clamp requires. A
        // dialog wider than the screen is therefore pinned to the left edge.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - dialog.width())));
        at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - dialog.height())));
    }
    dialog.move(at);
    dialog.raise();
    dialog.activateWindow();
    // Modal: returns only after OK, Cancel or Esc, and true only for OK.
    return dialog.exec() == QDialog::Accepted;
}
