/*
 * Runs Qt's non-native file dialog modally for a settings-file question: Save accepts any name,
 * Load only an existing file. It returns the first selected path, or an empty string.
 */
#include "ui/settings_file_dialogs.h"

#include <QFileDialog>

QString ChooseSettingsFileWithDialog(const SettingsFileQuestion &question) {
    const bool save = question.action == SettingsFileAction::Save;
    QFileDialog dialog(question.parent, question.title, question.folder, "Parameter Files ( *.vxs)");
    dialog.setObjectName(save ? "SaveParameterFile" : "LoadParameterFile");
    // The same widgets on every desktop, and no portal process to wait for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A typed name without a suffix gets .vxs added.
    dialog.setDefaultSuffix("vxs");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}
