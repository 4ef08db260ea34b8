// Module state kept between selector calls of the host.
#pragma once

#include <cstdint>

#include "hostkit/filter_abi.h"

struct LightSourceTable;

struct PluginState {
    intptr_t *dataCell = nullptr;  // the host's cell that keeps our data handle
    bool runtimeInitialized = false;
    bool userInterfaceInitialized = false;
    bool handlesLocked = false;
    bool suitesAcquired = false;
    BasicSuite *basicSuite = nullptr;  // the suite host the suites came from
    const PropertySuite *propertySuite = nullptr;
    const ErrorSuite *errorSuite = nullptr;
    uint32_t userInterfaceThreadId = 0;
    intptr_t hostWindow = 0;
    intptr_t messageBoxParent = 0;
    bool messageBoxParentSet = false;
    uint8_t *parametersBlock = nullptr;  // locked contents of the parameters handle (38 bytes)
    uint8_t *dataBlock = nullptr;        // locked contents of the data handle (1 byte)
    // The star table of the running Start (or preview or catalogue call), for the diagnostic
    // listing that a caller may open meanwhile; null between calls.
    const LightSourceTable *runningTable = nullptr;
};

extern PluginState gPlugin;

inline constexpr int32_t kParametersHandleSize = 38;
inline constexpr int32_t kDataHandleSize = 1;

// The show-dialog byte of the data block; 1 means the next Start runs the dialog.
inline bool ShowDialogFlag() { return gPlugin.dataBlock && gPlugin.dataBlock[0] != 0; }
inline void SetShowDialogFlag(bool show) {
    if (gPlugin.dataBlock) gPlugin.dataBlock[0] = show ? 1 : 0;
}

bool IsUserInterfaceThread();
