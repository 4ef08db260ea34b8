// DoUI: the main dialog inside Start, on the run's image, star table and current settings.
#include "host/do_ui.h"

#include "gl/install_configuration.h"
#include "host/analysed_host_image.h"
#include "host/plugin_globals.h"
#include "host/registry_parameters.h"
#include "params/current_parameters.h"
#include "params/last_saved_parameters.h"
#include "runtime/debug_report.h"
#include "runtime/user_folders.h"
#include "ui/render_progress_window.h"
#include "ui/run_main_dialog.h"

bool DoUI(AnalysedHostImage &image) {
    // A package installs without a display to analyse OpenGL on: the first dialog does it.
    ConfigureOpenGLOnFirstDialogStart();
    DialogRun run;
    run.parameters = CurrentParameters();
    StarAnalysis &analysis = image.analysis;
    run.table = &analysis.lightSourceTable;
    run.preview.hostImage = &image.image;
    run.preview.table = &analysis.lightSourceTable;
    run.preview.analysisComplete = analysis.DataInitializationCompleteEvent;
    run.preview.analysisDone = &analysis.analysisRowsDone;
    run.preview.analysisTotal = analysis.analysisRowsTotal;
    run.analysisTotal = &analysis.analysisRowsTotal;
    run.preview.imageMode = image.image.mode;
    // The analysis' event and row total exist once it starts: the preview takes them after the read.
    if (!image.pixelsRead())
        run.readImage = [&image, &run] {
            const bool read = image.ReadPixels();
            run.preview.analysisComplete = image.analysis.DataInitializationCompleteEvent;
            run.preview.analysisTotal = image.analysis.analysisRowsTotal;
            return read;
        };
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
    if (end == DIALOG_OK) {
        // The settings tuned in the dialog are kept now, whatever becomes of the render that
        // follows (cancelled, failed, the process ended): the next dialog opens with them.
        WriteRegistryParameters();
        WriteLastSavedParameters();
        // The final render follows at once: show that it runs, and let it be cancelled.
        OpenRenderProgress();
    }
    return end == DIALOG_OK;
}
