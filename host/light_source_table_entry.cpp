// DisplayLightSourceTableProc: the diagnostic listing of the current run's star table in its
// dialog, over `owner` (a QWidget of the caller, or 0). Needs the caller's Qt application.
#include <QApplication>
#include <cstdint>

#include "detect/light_source_table.h"
#include "ui/light_source_table_dialog.h"

extern "C" __attribute__((visibility("default"))) int DisplayLightSourceTableProc(intptr_t owner) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return 0;
    ShowLightSourceTableDialog(gLightSourceTable, reinterpret_cast<QWidget *>(owner));
    return 1;
}
