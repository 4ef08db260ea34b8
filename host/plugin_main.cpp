// The module's entry point: every host call comes through here, once per selector.
#include <cerrno>

#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "host/runtime_lifecycle.h"
#include "host/selectors.h"
#include "hostkit/filter_abi.h"

namespace {

// Picks the platform data from the record type the selector implies: About passes an about record,
// every other selector a filter record; with no platform data the window is 0.
intptr_t HostWindowOf(int16_t selector, void *record) {
    const PlatformData *platform =
        selector == kFilterSelectorAbout ? static_cast<AboutRecord *>(record)->platformData
                                         : static_cast<FilterRecord *>(record)->platformData;
    return platform ? platform->hwnd : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void *record,
                                                                   intptr_t *data,
                                                                   int16_t *result) {
    // Without a record or a result cell there is nowhere to report, so the call returns before
    // touching any module state.
    if (!record || !result) return;
    BeginHostCall(result);
    gPlugin.dataCell = data;
    // For About the record is the about record; the filter record fields are not used then.
    gFilterRecord = selector == kFilterSelectorAbout ? nullptr : static_cast<FilterRecord *>(record);
    // errno is cleared so that library failures seen during this call are not mixed up with those
    // of an earlier one.
    errno = 0;

    // Runs on the first call and again after a shutdown; for About acquireSuites is false, so no
    // suites are taken then.
    if (!gPlugin.runtimeInitialized)
        InitializeRuntime(HostWindowOf(selector, record), selector != kFilterSelectorAbout);

    // Declares 32-bit coordinate support whenever the host offers the big-document record.
    if (gFilterRecord && gFilterRecord->bigDocumentData)
        gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates = 1;

    switch (selector) {
        case kFilterSelectorAbout: DoAbout(); break;
        case kFilterSelectorParameters: DoParameters(); break;
        case kFilterSelectorPrepare: DoPrepare(); break;
        case kFilterSelectorStart: DoStart(); break;
        case kFilterSelectorContinue: DoContinue(); break;
        case kFilterSelectorFinish: DoFinish(); break;
        // Unknown selectors do nothing, so the host gets back the result it passed in.
        default: break;
    }
    // Copies the run's result into the host's cell and drops both host pointers before returning.
    EndHostCall();
}
