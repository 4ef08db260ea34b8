/*
 * Handles the host's selectors around the shared plugin state: the result cell, the host handles
 * and the UI and runtime flags in gPlugin. Parameters, Prepare and Continue all end in
 * FinishSelector, which cleans up after an error and then unlocks the handles. Finish locks the
 * handles, writes the settings to the host descriptor, the registry and the last-saved store, then
 * tears down the UI and the runtime.
 */
#include "host/selectors.h"

#include "host/host_handles.h"
#include "host/host_rects.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "host/prepare_memory.h"
#include "host/registry_parameters.h"
#include "host/runtime_lifecycle.h"
#include "host/script_parameters.h"
#include "params/last_saved_parameters.h"
#include "runtime/debug_report.h"

namespace {

// Cleanup runs only when a selector left a non-zero result. The handles are unlocked in every
// case.
void FinishSelector() {
    if (CurrentResult() != 0) CleanupOnError();
    UnlockHostHandlesAtExit();
}

}  // namespace

// Initialises the UI only to undo it again, then shuts the runtime down. No handles are touched.
void DoAbout() {
    if (InitUI()) {
        // The About box belongs to the dialogs; without them there is nothing to show.
        UninitializeUI();
    }
    ShutdownRuntime();
}

// Handles are created only when no error is pending, and the UI only when creating them left the
// result at 0. The return of InitUI is not checked here.
void DoParameters() {
    if (CurrentResult() == 0) {
        CreateAndLockHostHandles();
        if (CurrentResult() == 0) InitUI();
    }
    FinishSelector();
}

// Handles left from an earlier selector are locked again rather than recreated.
void DoPrepare() {
    if (HostHandlesExist())
        LockHostHandles();
    else
        CreateAndLockHostHandles();

    // A UI that will not start is reported as out of memory, after cleanup.
    if (CurrentResult() == 0 && !InitUI()) {
        CleanupOnError();
        SetResult(kHostMemFullErr);
        REPORT_TRACE("InitUI failed in DoPrepare(), *gResult set to %d.", kHostMemFullErr);
    } else if (CurrentResult() == 0) {
        // The whole document is read, whatever the filter rectangle.
        const ImageRect document = DocumentRect();
        // Widened to 64 bits before subtracting, so wide 32-bit coordinates cannot overflow. For
        // example, right = 2147483647 and left = -1 give 2147483648.
        const int64_t width = int64_t(document.right) - document.left;
        const int64_t height = int64_t(document.bottom) - document.top;
        gFilterRecord->bufferSpace = ComputeBufferSpace(gFilterRecord->imageMode, width, height);
        // A mask counts as one extra plane.
        const int32_t planes = gFilterRecord->planes + (gFilterRecord->maskData ? 1 : 0);
        gFilterRecord->maxSpace = ComputeMaxSpace(gFilterRecord->maxSpace, width, height, planes);
    }
    FinishSelector();
}

// Empties the in, out and mask rectangles without reading anything.
void DoContinue() {
    SetInRect(EmptyRect());
    SetOutRect(EmptyRect());
    SetMaskRect(EmptyRect());
    FinishSelector();
}

void DoFinish() {
    LockHostHandles();
    // Nothing is written unless locking the handles succeeded. The results of the three writes are
    // ignored.
    if (gPlugin.handlesLocked) {
        // The host records the settings; its answer changes nothing for the filter.
        WriteScriptParameters();
        WriteRegistryParameters();
        WriteLastSavedParameters();
    }
    if (gPlugin.userInterfaceInitialized) UninitializeUI();
    ShutdownRuntime();
    UnlockHostHandlesAtExit();
}
