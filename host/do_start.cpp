// The Start selector: the image travels from the host through the filter and back.
#include "effects/filter_run.h"
#include "effects/final_render.h"
#include "host/analysed_host_image.h"
#include "host/do_ui.h"
#include "host/four_char_code.h"
#include "host/host_handles.h"
#include "host/host_image.h"
#include "host/host_rects.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "host/registry_parameters.h"
#include "host/runtime_lifecycle.h"
#include "host/script_parameters.h"
#include "host/selectors.h"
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

// Step 7: the dialog when asked for (the final render makes its own shapes).
void DialogOrPreparationStep(bool showDialog, AnalysedHostImage &run) {
    if (showDialog) {
        if (!DoUI(run) && SetResultIfNoError(kHostUserCanceledErr))
            REPORT_TRACE("DoUI returned false in DoStart(), *gResult set to %d.", CurrentResult());
        SetShowDialogFlag(false);
    }
}

// The run record of this Start call: the host image and its analysis, the committed settings
// of the locked parameters handle and the host's write-back.
FilterRun BuildFilterRun(AnalysedHostImage &run) {
    const ParameterSet *current = CurrentParameters();
    FilterRun filterRun = MakeFilterRun(&run.image, current ? *current : kDefaultSettings, &run.analysis);
    filterRun.paintedRect = FilterRect();
    filterRun.writeImage = WriteHostImage;
    return filterRun;
}

// Step 8: the final render into the host image. Its result is already the run's (first error
// wins); it is kept here all the same, so that nothing depends on that.
void ProcessImageStep(AnalysedHostImage &run) {
    const int16_t result = ProcessImage(BuildFilterRun(run));
    if (result != 0) SetResultIfNoError(result);
}

// Steps 4 to 9 on the host image: colour management, the image, the analysis (the scope), then
// the dialog and the final render; the clean-up runs whatever the result.
void RenderAnalysedImage(bool showDialog) {
    // The dialog reads the pixels once its window shows; without it they are read at once.
    AnalysedHostImage run("DoStart", showDialog ? AnalysedHostImage::Pixels::kLater : AnalysedHostImage::Pixels::kNow);
    if (CurrentResult() == 0) DialogOrPreparationStep(showDialog, run);
    // A dialog ended before it read them (OK pressed before its window was painted) leaves it here.
    if (CurrentResult() == 0) run.ReadPixels();
    if (CurrentResult() == 0) ProcessImageStep(run);
}

}  // namespace

void DoStart() {
    LockHostHandles();
    if (CurrentResult() == 0) SuspendHostWatchCursor();

    if (CurrentResult() == 0) RestoreLastParameters();
    bool showDialog = false;
    if (CurrentResult() == 0) showDialog = ReadScriptParametersStep();
    RenderAnalysedImage(showDialog);

    // Clean-up runs whatever the result.
    CloseRenderProgress();

    if (CurrentResult() != 0) CleanupOnError();
    UnlockHostHandlesAtExit();
}
