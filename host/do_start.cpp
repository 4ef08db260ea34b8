// The Start selector: the image travels from the host through the filter and back.
#include "color/color_management.h"
#include "detect/star_analysis.h"
#include "effects/filter_run.h"
#include "effects/final_render.h"
#include "host/do_ui.h"
#include "host/four_char_code.h"
#include "host/host_handles.h"
#include "host/host_image.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "host/registry_parameters.h"
#include "host/runtime_lifecycle.h"
#include "host/script_parameters.h"
#include "host/selectors.h"
#include "image/gamma_tables.h"
#include "params/current_parameters.h"
#include "params/last_saved_parameters.h"
#include "runtime/debug_report.h"
#include "ui/render_progress_window.h"

namespace {

void SuspendHostWatchCursor() {
    if (gPlugin.propertySuite && gPlugin.propertySuite->setPropertyProc)
        gPlugin.propertySuite->setPropertyProc(FourCharCode("8BIM"), FourCharCode("wtch"),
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
    if (!InitializeColorConversion(gFilterRecord)) {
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

// Step 7: the dialog when asked for (the final render makes its own shapes).
void DialogOrPreparationStep(bool showDialog) {
    if (showDialog) {
        if (!DoUI() && SetResultIfNoError(kHostUserCanceledErr))
            REPORT_TRACE("DoUI returned false in DoStart(), *gResult set to %d.", CurrentResult());
        SetShowDialogFlag(false);
    }
}

// The run record of this Start call: the host image, the light source table, the committed
// settings of the locked parameters handle and the host's write-back.
FilterRun BuildFilterRun() {
    const ParameterSet *current = CurrentParameters();
    FilterRun run = MakeFilterRun(&gHostImage, current ? *current : kDefaultSettings);
    run.writeImage = WriteHostImage;
    return run;
}

// Step 8: the final render into the host image. Its result is already the run's (first error
// wins); it is kept here all the same, so that nothing depends on that.
void ProcessImageStep() {
    const int16_t result = ProcessImage(BuildFilterRun());
    if (result != 0) SetResultIfNoError(result);
}

}  // namespace

void DoStart() {
    LockHostHandles();
    if (CurrentResult() == 0) SuspendHostWatchCursor();

    if (CurrentResult() == 0) RestoreLastParameters();
    bool showDialog = false;
    if (CurrentResult() == 0) showDialog = ReadScriptParametersStep();
    if (CurrentResult() == 0) InitializeColorStep();
    if (CurrentResult() == 0) ReadHostImageStep();
    if (CurrentResult() == 0) StartLightSourceTableInitialization(&gHostImage);
    if (CurrentResult() == 0) DialogOrPreparationStep(showDialog);
    if (CurrentResult() == 0) ProcessImageStep();

    // Clean-up runs whatever the result.
    StopLightSourceTableInitialization();
    DestroyHostImage();
    ReleaseColorConversion();
    ReleaseGammaTables();
    CloseRenderProgress();

    if (CurrentResult() != 0) CleanupOnError();
    UnlockHostHandlesAtExit();
}
