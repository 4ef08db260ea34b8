/*
 * Locks the host's parameters handle and the data handle, whose value sits in the cell
 * gPlugin.dataCell points to, and publishes the locked blocks through gPlugin and the
 * current-parameters binding. CreateAndLockHostHandles makes missing handles, then locks, resets
 * the parameters to defaults and sets the show-dialog flag; UnlockHostHandlesAtExit undoes the
 * locks and clears the pointers. Each failure shows a message and sets the run's result only if
 * none is set yet.
 */
#include "host/host_handles.h"

#include <cstring>

#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "params/current_parameters.h"
#include "runtime/debug_report.h"

namespace {

// The cell holds the data handle as an integer; 0 means there is no handle.
HostHandle DataHandle() { return reinterpret_cast<HostHandle>(*gPlugin.dataCell); }

void ReportHandleFailure(const char *text, int16_t result) {
    REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "%s", text);
    SetResultIfNoError(result);
}

}  // namespace

bool HostHandlesExist() {
    return gFilterRecord->parameters != nullptr && gPlugin.dataCell && *gPlugin.dataCell != 0;
}

void LockHostHandles() {
    if (gPlugin.handlesLocked) return;
    if (!HostHandlesExist() || !gFilterRecord->handleProcs) {
        ReportHandleFailure("Could not access the handles provided by the host editor.",
                            kHostBadHandlesErr);
        return;
    }
    const HandleProcs *procs = gFilterRecord->handleProcs;
    gPlugin.parametersBlock = static_cast<uint8_t *>(procs->lockProc(gFilterRecord->parameters, true));
    BindCurrentParameters(reinterpret_cast<ParameterSet *>(gPlugin.parametersBlock));
    gPlugin.dataBlock = static_cast<uint8_t *>(procs->lockProc(DataHandle(), true));
    // handlesLocked is set only when both locks return a block, so a failed call is tried again
    // next time.
    if (gPlugin.parametersBlock && gPlugin.dataBlock) {
        gPlugin.handlesLocked = true;
        return;
    }
    ReportHandleFailure("Could not access the filter data provided by the host editor.",
                        kHostMemFullErr);
}

void CreateAndLockHostHandles() {
    const HandleProcs *procs = gFilterRecord->handleProcs;
    if (!gFilterRecord->parameters) {
        gFilterRecord->parameters = procs ? procs->newProc(kParametersHandleSize) : nullptr;
        if (!gFilterRecord->parameters)
            ReportHandleFailure("Could not access the parameters provided by the host editor.",
                                kHostMemFullErr);
    }
    // A missing cell creates nothing; a failed creation stores 0, so HostHandlesExist stays false.
    if (gPlugin.dataCell && *gPlugin.dataCell == 0) {
        HostHandle data = procs ? procs->newProc(kDataHandleSize) : nullptr;
        *gPlugin.dataCell = reinterpret_cast<intptr_t>(data);
        if (!data)
            ReportHandleFailure("Could not access the data provided by the host editor.",
                                kHostMemFullErr);
    }
    if (CurrentResult() != 0) return;
    LockHostHandles();
    if (CurrentResult() != 0) return;
    ResetCurrentParametersToDefaults();
    SetShowDialogFlag(true);
}

void UnlockHostHandlesAtExit() {
    if (!gPlugin.handlesLocked) return;
    const HandleProcs *procs = gFilterRecord->handleProcs;
    if (gPlugin.dataCell && *gPlugin.dataCell) procs->unlockProc(DataHandle());
    if (gFilterRecord->parameters) procs->unlockProc(gFilterRecord->parameters);
    gPlugin.parametersBlock = nullptr;
    BindCurrentParameters(nullptr);
    gPlugin.dataBlock = nullptr;
    gPlugin.handlesLocked = false;
}
