// DisplayLightSourceTableProc: the diagnostic listing of the current run's star table in its
// dialog, over `owner` (a QWidget of the caller, or 0). Needs the caller's Qt application.
#include <QApplication>
#include <cstdint>

#include "detect/light_source_table.h"
#include "host/plugin_state.h"
#include "ui/light_source_table_dialog.h"

extern "C" __attribute__((visibility("default"))) int DisplayLightSourceTableProc(intptr_t owner) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return 0;
    const LightSourceTable none;  // between calls: the listing of an empty table
    ShowLightSourceTableDialog(gPlugin.runningTable ? *gPlugin.runningTable : none,
                               reinterpret_cast<QWidget *>(owner));
    return 1;
}
