/*
 * Runs the options dialog when there may be no host application. If no QApplication exists, it
 * needs QT_QPA_PLATFORM set or a reachable X server, forces the xcb platform and makes the
 * module's own application. It then colours the application with the stored theme, shows the
 * dialog modally with no owner and no main dialog, and ends only an application it made itself.
 */
#include "ui/options_alone.h"

#include <QApplication>
#include <cstdlib>

#include "params/color_scheme.h"
#include "runtime/debug_report.h"
#include "ui/color_schemes.h"
#include "ui/display_probe.h"
#include "ui/module_application.h"
#include "ui/options_dialog.h"

bool RunOptionsDialogAlone() {
    bool madeApplication = false;
    if (!QApplication::instance()) {
        const char *chosen = std::getenv("QT_QPA_PLATFORM");
        // An empty QT_QPA_PLATFORM counts as unset.
        if (!(chosen && *chosen)) {
            if (!XServerReachable()) {
                REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting,
                            "The options dialog needs a display: no X server answers on DISPLAY.");
                return false;
            }
            // Set before StartModuleApplication, because the platform is chosen when the
            // application is constructed.
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        StartModuleApplication();
        madeApplication = true;
    }
    // The stored theme colours the whole application, as the main dialog would.
    QApplication::setPalette(SchemePalette(ResolveSystemScheme(ReadColorScheme())));
    ShowOptionsDialog(nullptr, nullptr);
    if (madeApplication) EndModuleApplication();
    return true;
}
