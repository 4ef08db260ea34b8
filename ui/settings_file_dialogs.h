// The file dialogs of the settings menu ("Load Settings...", "Save Settings..."): what the
// main dialog asks for and the answer through Qt's file dialog. The main dialog holds the
// chooser as a function, so a caller that already knows the path (a test) answers with it.
#pragma once

#include <QString>
#include <functional>

class QWidget;

enum class SettingsFileAction { Load, Save };

struct SettingsFileQuestion {
    QWidget *parent = nullptr;
    SettingsFileAction action = SettingsFileAction::Load;
    QString title;   // "Load Vexolite Pro 3 Parameter File", "Save Vexolite Pro 3 Parameter File"
    QString folder;  // where the dialog starts: the Parameters folder
};

// The chosen path, or an empty string when the user cancelled.
using SettingsFileChooser = std::function<QString(const SettingsFileQuestion &)>;

// Qt's own file dialog: "Parameter Files" (*.vxs), suffix "vxs"; Load takes an existing file
// only, Save asks before it replaces one.
QString ChooseSettingsFileWithDialog(const SettingsFileQuestion &question);
