// The settings selector of the main dialog and its menu: Default Settings, Initial Settings and
// the named files of the Parameters folder; loading, saving and deleting files.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <cstdio>

#include "params/parameter_files.h"
#include "params/parameter_operations.h"
#include "runtime/debug_report.h"
#include "ui/main_dialog.h"

namespace {

constexpr const char *kProduct = "Vexolite Pro 3";

// Compares two folder paths after normalising both with cleanPath and ignoring case, so
// "/home/u/Params/" and "/home/u/params" count as the same folder.
bool SameFolder(const QString &a, const QString &b) {
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

// Keyboard focus in the selector's open list disables the accelerators (see the filter).
class SettingsCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
};

}  // namespace

// Keeps the combo box's items and entries_ parallel, index for index: 0 is Default Settings, 1 the
// initial settings, and 2 onward the named files; the insert, delete and menu code below rely on
// that layout.
void MainDialog::BuildSelector() {
    selector_ = new SettingsCombo(this);
    Place(selector_, 1023, {497, 49, 132, 13});
    selector_->setToolTip("Settings (T) - Select a set of saved parameters");
    selector_->addItem("Default Settings");
    entries_.push_back(kDefaultSettings);
    selector_->addItem("Initial Settings");
    entries_.push_back(initial_);
    // Without a parameters folder the list holds only the two fixed entries, and the failure is
    // traced.
    if (run_.parametersFolder && *run_.parametersFolder) {
        for (const NamedParameterSet &named : ListNamedParameterFiles(run_.parametersFolder)) {
            selector_->addItem(QString::fromStdString(named.label));
            entries_.push_back(named.set);
        }
    } else {
        REPORT_TRACE("GetUserParametersFolder() failed.");
    }
    selector_->setCurrentIndex(1);
    // activated fires only on a user's choice, so the setCurrentIndex calls elsewhere do not apply
    // an entry a second time.
    connect(selector_, &QComboBox::activated, this, [this](int index) { ApplySelectorEntry(index); });

    settingsButton_ = new QToolButton(this);
    Place(settingsButton_, 1050, {632, 45, 21, 20});
    settingsButton_->setText("\u2261");
    settingsButton_->setAutoRaise(true);
    settingsButton_->setFocusPolicy(Qt::NoFocus);
    settingsButton_->setToolTip("Settings Menu (M) - Load, save or delete parameter files");
    settingsMenu_ = new QMenu("SaveLoad", this);
    settingsMenu_->addAction("Load Settings...", [this] { LoadSettings(); });
    settingsMenu_->addAction("Save Settings...", [this] { SaveSettings(); });
    QAction *remove = settingsMenu_->addAction("Delete Settings", [this] { DeleteSettings(); });
    // Delete is enabled only for a named file (index 2 or above); Default, Initial and the
    // no-selection index -1 leave it disabled.
    connect(settingsMenu_, &QMenu::aboutToShow, this, [this, remove] { remove->setEnabled(selector_->currentIndex() >= 2); });
    connect(settingsButton_, &QToolButton::clicked, this,
            [this] { settingsMenu_->exec(settingsButton_->mapToGlobal(QPoint(0, settingsButton_->height()))); });
}

// Copies the chosen entry into the run's parameters and reloads the controls from them; a bad
// index, no parameter block or a set of another version changes nothing (the last is traced).
void MainDialog::ApplySelectorEntry(int index) {
    if (index < 0 || size_t(index) >= entries_.size() || !run_.parameters) return;
    const ParameterSet &entry = entries_[size_t(index)];
    if (!IsCurrentVersion(entry)) {
        REPORT_TRACE("Parameter Set version mismatch: Major Version = '%d', Minor Version = '%d', Revision = '%d', Build = '%d'",
                     entry.majorVersion, entry.minorVersion, entry.revision, entry.build);
        return;
    }
    applyingEntry_ = true;
    *run_.parameters = entry;
    {
        // Signals are blocked while the index is set, so listeners on the selector's index do not
        // react to this programmatic change.
        const QSignalBlocker block(selector_);
        selector_->setCurrentIndex(index);
    }
    ReloadControls();
    ParametersChanged();
    applyingEntry_ = false;
}

// Adds or replaces a named entry, matching labels case-insensitively from index 2, then applies
// it. With named items Alpha and Gamma, "beta" stops at Gamma, the first greater label, and lands
// at index 3; "ALPHA" replaces Alpha's set and keeps its text.
void MainDialog::InsertSelectorEntry(const QString &label, const ParameterSet &set) {
    int at = -1;
    for (int i = 2; i < selector_->count(); ++i)
        if (selector_->itemText(i).compare(label, Qt::CaseInsensitive) == 0) {
            at = i;
            entries_[size_t(i)] = set;
            break;
        }
    if (at < 0) {
        at = selector_->count();
        for (int i = 2; i < selector_->count(); ++i)
            if (selector_->itemText(i).compare(label, Qt::CaseInsensitive) > 0) {
                at = i;
                break;
            }
        selector_->insertItem(at, label);
        entries_.insert(entries_.begin() + at, set);
    }
    ApplySelectorEntry(at);
}

// A file inside the Parameters folder is read as a named entry and listed; any other file, or any
// file when no folder is known, is imported straight into the current parameters.
void MainDialog::LoadSettings() {
    const QString folder = QString::fromUtf8(run_.parametersFolder);
    const QString path = chooseSettingsFile_(
        {this, SettingsFileAction::Load, QString("Load %1 Parameter File").arg(kProduct), folder});
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    const std::string file = path.toStdString();
    if (!folder.isEmpty() && SameFolder(info.absolutePath(), folder)) {
        const std::optional<ParameterSet> set = ReadNamedParameterFile(file, NamedFileVariant::Loading);
        if (!set) {
            REPORT_TRACE("LoadParameterStructure() failed to load parameter set '%s'", file.c_str());
            return;
        }
        // The label is the file name up to its first dot, so "Deep Sky.vxs" becomes "Deep Sky".
        InsertSelectorEntry(info.fileName().section('.', 0, 0), *set);
        return;
    }
    const std::optional<ParameterSet> set = ReadNamedParameterFile(file, NamedFileVariant::Importing);
    if (!set || !run_.parameters) {
        REPORT_TRACE("LoadParameterStructure() failed to import parameter set '%s'", file.c_str());
        return;
    }
    *run_.parameters = *set;
    ReloadControls();
    // Index -1 shows that the current parameters match no listed entry, which also disables
    // Delete.
    selector_->setCurrentIndex(-1);
    ParametersChanged();
}

// Writes a snapshot of the current parameters; when saved into the Parameters folder, the snapshot
// is also listed and applied through InsertSelectorEntry, replacing an entry with the same label.
void MainDialog::SaveSettings() {
    if (!run_.parameters) return;
    const QString folder = QString::fromUtf8(run_.parametersFolder);
    const QString path = chooseSettingsFile_(
        {this, SettingsFileAction::Save, QString("Save %1 Parameter File").arg(kProduct), folder});
    if (path.isEmpty()) return;
    const ParameterSet snapshot = SnapshotOf(*run_.parameters);
    if (!WriteParameterFile(path.toStdString(), snapshot)) {
        REPORT_TRACE("SaveParametersFile() failed with FilePath = '%s'", path.toUtf8().constData());
        return;
    }
    const QFileInfo info(path);
    if (!folder.isEmpty() && SameFolder(info.absolutePath(), folder))
        InsertSelectorEntry(info.fileName().section('.', 0, 0), snapshot);
}

// After the user confirms, the combo item and entry are removed before the file, so a failed file
// removal is only traced and the entry stays gone.
void MainDialog::DeleteSettings() {
    const int index = selector_->currentIndex();
    if (index < 2) return;
    const QString label = selector_->itemText(index);
    QMessageBox box(QMessageBox::Warning, QString("Delete %1 Parameter File").arg(kProduct),
                    QString("The %1 saved parameter file '%2.%3' will be deleted.").arg(kProduct, label, "vxs"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setPalette(window()->palette());  // the dialog's scheme, which a window does not inherit
    box.setObjectName("DeleteParameterFile");
    if (box.exec() != QMessageBox::Ok) return;
    selector_->removeItem(index);
    entries_.erase(entries_.begin() + index);
    const std::string file = QDir(QString::fromUtf8(run_.parametersFolder)).filePath(label + ".vxs").toStdString();
    if (std::remove(file.c_str()) != 0)
        REPORT_TRACE("_tremove() failed with error = '%d'. File to be deleted was '%s'", errno, file.c_str());
    selector_->setCurrentIndex(-1);
}
