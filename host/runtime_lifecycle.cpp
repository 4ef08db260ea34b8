/*
 * Brings the module's runtime up on a host call and takes it down again, keeping all of its state
 * in gPlugin. InitializeRuntime takes the optional host suites once, records the calling thread as
 * the user-interface thread, sets the message-box parent once and opens logging, help, buffer
 * tracking and progress. ShutdownRuntime closes those and clears the flags, so the next call runs
 * InitializeRuntime again. CleanupOnError is the error path to that shutdown.
 */
#include "host/runtime_lifecycle.h"

#include "help/help_viewer.h"
#include "host/host_progress.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "image/tracked_buffer.h"
#include "platform/thread_identity.h"
#include "runtime/debug_log.h"
#include "runtime/debug_report.h"
#include "runtime/processor_description.h"
#include "runtime/user_folders.h"

PluginState gPlugin;

bool IsUserInterfaceThread() { return gPlugin.userInterfaceThreadId == CurrentThreadId(); }

namespace {

template <typename Suite>
void AcquireSuite(const char *name, const Suite *&suite) {
    // A suite already held is not acquired twice, and without a basic suite none can be.
    if (suite || !gPlugin.basicSuite) return;
    const void *found = nullptr;
    if (gPlugin.basicSuite->AcquireSuite(name, 1, &found) == 0 && found)
        suite = static_cast<const Suite *>(found);
}

template <typename Suite>
void ReleaseSuite(const char *name, const Suite *&suite) {
    if (!suite) return;
    // The pointer is cleared even when the basic suite is gone, so a second release does nothing.
    if (gPlugin.basicSuite) gPlugin.basicSuite->ReleaseSuite(name, 1);
    suite = nullptr;
}

}  // namespace

void InitializeRuntime(intptr_t hostWindow, bool acquireSuites) {
    if (acquireSuites && !gPlugin.suitesAcquired && gFilterRecord) {
        gPlugin.basicSuite = gFilterRecord->sSPBasic;
        // A missing suite is not an error: the features that need it are skipped.
        AcquireSuite(kHostPropertySuiteName, gPlugin.propertySuite);
        AcquireSuite(kHostErrorSuiteName, gPlugin.errorSuite);
        gPlugin.suitesAcquired = true;
    }
    // Set on every call, so IsUserInterfaceThread compares against the thread of the latest host
    // call.
    gPlugin.userInterfaceThreadId = CurrentThreadId();
    // The host window and the log queue are set up once per runtime lifetime; ShutdownRuntime
    // clears the flag so they are set up anew.
    if (!gPlugin.messageBoxParentSet) {
        gPlugin.hostWindow = hostWindow;
        gPlugin.messageBoxParent = hostWindow;
        gPlugin.messageBoxParentSet = true;
        if (!OpenLogQueue(kProductName))
            REPORT_DEBUG(kTitleUnexpected, "Can't open the debug logging queue for debug event messages.");
    }
    MakeUserDataFolder();
    InitializeHelpViewer();
    if (!OpenDebugLog(LOGMODE_THREADED)) REPORT_DEBUG(kTitleUnexpected, "Can't open debug log file");
    InitializeBufferUsage();
    // Tracked buffers are aligned to the data cache line the processor reports.
    if (const uint32_t cacheLineSize = LogProcessorDescription()) SetAllocationGranule(cacheLineSize);
    InitializeImageEditorProgressBar();
    gPlugin.runtimeInitialized = true;
}

void ShutdownRuntime() {
    if (!gPlugin.runtimeInitialized) return;
    CloseHelpViewer();
    ShutdownImageEditorProgressBar();
    ReportBufferUsage();
    if (gPlugin.suitesAcquired) {
        // Suites are released in the reverse order of acquisition.
        ReleaseSuite(kHostErrorSuiteName, gPlugin.errorSuite);
        ReleaseSuite(kHostPropertySuiteName, gPlugin.propertySuite);
        gPlugin.suitesAcquired = false;
        gPlugin.basicSuite = nullptr;
    }
    gPlugin.messageBoxParentSet = false;
    CloseDebugLog();
    gPlugin.runtimeInitialized = false;
}

intptr_t SetMessageBoxParent(intptr_t window) {
    // Off the user-interface thread, or for window 0, nothing changes and 0 is returned.
    if (!IsUserInterfaceThread() || window == 0) return 0;
    const intptr_t previous = gPlugin.messageBoxParent;
    gPlugin.messageBoxParent = window;
    return previous;
}

void UninitializeUI() { gPlugin.userInterfaceInitialized = false; }

void CleanupOnError() {
    if (gPlugin.userInterfaceInitialized) UninitializeUI();
    ShutdownRuntime();
}

bool InitUI() {
    if (gPlugin.userInterfaceInitialized) return true;
    // Widgets are created on demand by the dialogs; nothing here can fail yet.
    gPlugin.userInterfaceInitialized = true;
    return true;
}
