#include "ui/run_main_dialog.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/debug_report.h"
#include "ui/display_probe.h"
#include "ui/main_dialog.h"
#include "ui/module_application.h"

namespace {

bool WaylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !platforms.entryList({"libqwayland*.so"}).isEmpty();
}

// The Qt platform for a dialog of our own: X11 (also XWayland) when an X server answers, else
// Wayland itself, else nothing. A platform chosen by the user (QT_QPA_PLATFORM) is kept.
const char *ChoosePlatform(bool &forceSoftware) {
    forceSoftware = false;
    if (const char *chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) {
        forceSoftware = std::string(chosen).rfind("xcb", 0) != 0;
        return chosen;
    }
    if (XServerReachable()) return "xcb";
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland && WaylandPluginInstalled()) {
        forceSoftware = true;
        return "wayland";
    }
    return nullptr;
}

}  // namespace

// The application made for a dialog outlives it: the progress window after OK needs it too.
void EndDialogApplication() { EndModuleApplication(); }

DialogEnd RunMainDialog(DialogRun &run) {
    if (!QApplication::instance()) {
        bool forceSoftware = false;
        const char *platform = ChoosePlatform(forceSoftware);
        if (!platform) {
            REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting,
                        "The dialog needs a display: no X server answers on DISPLAY and no Wayland "
                        "display is available (WAYLAND_DISPLAY). Run without the dialog, or start it "
                        "from a desktop session.");
            return DIALOG_FAILED;
        }
        qputenv("QT_QPA_PLATFORM", platform);
        run.preview.forceSoftware = run.preview.forceSoftware || forceSoftware;
        StartModuleApplication();
    } else if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "The host runs without a graphical user interface; the dialog cannot open.");
        return DIALOG_FAILED;
    }
    DialogEnd end;
    {
        MainDialog dialog(run);
        dialog.Open();
        end = dialog.exec() == QDialog::Accepted ? DIALOG_OK : DIALOG_CANCEL;
    }
    return end;
}
