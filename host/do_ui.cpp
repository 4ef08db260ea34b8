// DoUI: the main dialog inside Start, on the run's image, star table and current settings.
#include "host/do_ui.h"

#include "detect/star_analysis.h"
#include "gl/install_configuration.h"
#include "host/host_image.h"
#include "host/plugin_globals.h"
#include "params/current_parameters.h"
#include "runtime/debug_report.h"
#include "runtime/user_folders.h"
#include "ui/render_progress_window.h"
#include "ui/run_main_dialog.h"

bool DoUI() {
    // A package installs without a display to analyse OpenGL on: the first dialog does it.
    ConfigureOpenGLOnFirstDialogStart();
    DialogRun run;
    run.parameters = CurrentParameters();
    run.table = &gLightSourceTable;
    run.preview.hostImage = &gHostImage;
    run.preview.table = &gLightSourceTable;
    run.preview.analysisComplete = DataInitializationCompleteEvent;
    run.preview.analysisDone = &gAnalysisRowsDone;
    run.preview.analysisTotal = gAnalysisRowsTotal;
    run.analysisTotal = &gAnalysisRowsTotal;
    run.preview.imageMode = gHostImage.mode;
    run.currentResult = CurrentResult;
    run.setResultIfNoError = SetResultIfNoError;
    run.hostAsksToStop = [] { return gFilterRecord && gFilterRecord->abortProc && gFilterRecord->abortProc(); };
    const std::string &folder = ParametersFolder();
    run.parametersFolder = folder.c_str();
    if (!run.parameters) return false;

    const DialogEnd end = RunMainDialog(run);
    if (end == DIALOG_FAILED) {
        SetResultIfNoError(kHostParamErr);
        return false;
    }
    if (end == DIALOG_CANCEL && SetResultIfNoError(kHostUserCanceledErr))
        REPORT_TRACE("User pressed Cancel in DoUI(), *gResult set to %d.", CurrentResult());
    // The final render follows at once: show that it runs, and let it be cancelled.
    if (end == DIALOG_OK) OpenRenderProgress();
    return end == DIALOG_OK;
}
