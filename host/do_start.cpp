// The Start selector: the image travels from the host through the filter and back.
#include "color/color_management.h"
#include "color/gamma_tables.h"
#include "detect/star_analysis.h"
#include "host/host_handles.h"
#include "host/host_image.h"
#include "host/host_progress.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "host/runtime_lifecycle.h"
#include "host/script_parameters.h"
#include "host/selectors.h"
#include "params/current_parameters.h"
#include "params/last_saved_parameters.h"
#include "params/registry_parameters.h"
#include "runtime/debug_report.h"

namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

void SuspendHostWatchCursor() {
    if (gPlugin.propertySuite && gPlugin.propertySuite->setPropertyProc)
        gPlugin.propertySuite->setPropertyProc(FourCC('8', 'B', 'I', 'M'), FourCC('w', 't', 'c', 'h'),
                                               0, 1, nullptr);
}

// The settings of the previous run: the host's registry, else the last-saved file, else the
// defaults. A registry block that cannot be converted goes straight to the defaults.
void RestoreLastParameters() {
    const int16_t result = ReadRegistryParameters();
    if (result == kHostInsufficientErr) {
        if (!ReadLastSavedParameters()) ResetCurrentParametersToDefaults();
    } else if (result == kHostCannotConvertErr) {
        ResetCurrentParametersToDefaults();
    }
}

// The host's scripting descriptor overlays the settings and decides about the dialog.
bool ReadScriptParametersStep() {
    bool showDialog = ShowDialogFlag();
    if (ReadScriptParametersUI(showDialog) != 0) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("ReadScriptParametersUI failed in DoStart(), *gResult set to %d.", CurrentResult());
    }
    return showDialog;
}

// Step 4: the gamma-table cache, then the profiles and the transform cache.
void InitializeColorStep() {
    InitializeGammaTables();
    if (!InitializeColorConversion()) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("InitializeColorConversion failed in DoStart(), *gResult set to %d.",
                     CurrentResult());
    }
}

void ReadHostImageStep() {
    if (!ReadHostImage()) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("ReadHostImage failed in DoStart(), *gResult set to %d.", CurrentResult());
    }
}

// Until effects are rendered, the filter hands the image back as it read it.
void WriteImageBackStep() {
    const uint32_t tiles = uint32_t((gHostImage.width + 2047) / 2048 * ((gHostImage.height + 2047) / 2048));
    if (!StartImageEditorProgress(tiles)) {
        SetResultIfNoError(kHostUserCanceledErr);
        return;
    }
    WriteHostImage(&gHostImage);
}

}  // namespace

void DoStart() {
    LockHostHandles();
    if (CurrentResult() == 0) SuspendHostWatchCursor();

    if (CurrentResult() == 0) RestoreLastParameters();
    // The dialog comes later; until then the decision is taken but not acted on.
    [[maybe_unused]] bool showDialog = false;
    if (CurrentResult() == 0) showDialog = ReadScriptParametersStep();
    if (CurrentResult() == 0) InitializeColorStep();
    if (CurrentResult() == 0) ReadHostImageStep();
    if (CurrentResult() == 0) StartLightSourceTableInitialization(&gHostImage);
    if (CurrentResult() == 0) WriteImageBackStep();

    // Clean-up runs whatever the result.
    StopLightSourceTableInitialization();
    DestroyHostImage();
    ReleaseColorConversion();
    ReleaseGammaTables();

    if (CurrentResult() != 0) CleanupOnError();
    UnlockHostHandlesAtExit();
}
