#include "host/host_progress.h"

#include "host/plugin_globals.h"

namespace {

// The filter record of the current call shows the step and answers whether to abort.
bool ShowOnHostProgressBar(uint32_t step, uint32_t range) {
    if (!gFilterRecord) return true;
    if (gFilterRecord->progressProc) gFilterRecord->progressProc(int32_t(step), int32_t(range));
    return !(gFilterRecord->abortProc && gFilterRecord->abortProc());
}

}  // namespace

void InitializeImageEditorProgressBar() { InitializeRunProgress(ShowOnHostProgressBar); }

void ShutdownImageEditorProgressBar() { ShutdownRunProgress(); }
