#include "host/host_progress.h"

#include "host/plugin_globals.h"
#include "ui/render_progress_window.h"

namespace {

// The filter record of the current call shows the step and answers whether to abort; after
// the dialog's OK the progress window shows it too, and its Cancel stops the run.
bool ShowOnHostProgressBar(uint32_t step, uint32_t range) {
    const bool goOn = UpdateRenderProgress(step, range);
    if (!gFilterRecord) return goOn;
    if (gFilterRecord->progressProc) gFilterRecord->progressProc(int32_t(step), int32_t(range));
    return goOn && !(gFilterRecord->abortProc && gFilterRecord->abortProc());
}

}  // namespace

void InitializeImageEditorProgressBar() { InitializeRunProgress(ShowOnHostProgressBar); }

void ShutdownImageEditorProgressBar() { ShutdownRunProgress(); }
