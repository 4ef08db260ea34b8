/*
 * Runs the render thread's wait for the star analysis and the dialog.
 * WaitForInitializationComplete waits on the terminate, parameters and rendering-started events
 * with a time-out. It passes each wake-up to the initialisation step, either the product's hook or
 * WaitForInitializationProductStep, which reports progress and draws the splash screen. It returns
 * once the analysis is complete and rendering has started, then asks for a rendering of the whole
 * proxy.
 */
#include "preview/initialization_handshake.h"

#include <cerrno>

#include "preview/background_task.h"
#include "preview/scaled_proxy_layer.h"
#include "runtime/debug_report.h"
#include "platform/thread_identity.h"

namespace {

constexpr const char *kTitleDash = "Debug - Unexpected Error";

bool RunStep(BackgroundTask *task, InitializationStep *step, int32_t state) {
    step->state = state;
    // A task that was let go calls no hook; every state but the start then counts as done, so the
    // start fails and the other states go on.
    if (!HooksLive(task)) return state != INITSTATE_START;
    if (task->hooks.waitForInitialization)
        return task->hooks.waitForInitialization(task->hooks.context, step);
    return WaitForInitializationProductStep(step);
}

// Asks for the first real rendering of the whole proxy.
void InvalidateWholeProxy(BackgroundTask *task) {
    OwnedRegion region(CreateRectRegion({0, 0, task->inputs.width, task->inputs.height}));
    if (!region) {
        REPORT_DEBUG(kTitleUnexpected, "Could not create InvalidationRegion for Proxy client rectangle.");
        return;
    }
    // NewBackgroundTaskParameters is called directly only on the requesting thread; from any other
    // thread the region is posted to that thread instead.
    if (CurrentThreadId() == task->requestingThreadId)
        NewBackgroundTaskParameters(task, std::move(region));
    else
        task->poster.Post(InvalidatePost{kInvalidateAfterInitialization, std::move(region)});
}

}  // namespace

bool WaitForInitializationProductStep(InitializationStep *step) {
    BackgroundTask *task = step->task;
    switch (step->state) {
    case INITSTATE_START:
        *step->timeout = 250;
        [[fallthrough]];
    case INITSTATE_WAIT:
    case INITSTATE_PARAMETERS_RECEIVED:
    case INITSTATE_BACKGROUND_INIT_COMPLETE: {
        const PreviewInputs &in = task->inputs;
        // Without an analysisComplete event the analysis counts as finished; otherwise a zero-time
        // wait tests whether the event is signalled.
        step->complete = !in.analysisComplete ||
                         platform::WaitForSingleObject(platform::AsWaitable(in.analysisComplete), 0) ==
                             platform::WAIT_OBJECT_0;
        const int64_t done = in.analysisDone ? in.analysisDone->load() : 0;
        task->poster.Post(ProgressPost{done, in.analysisTotal});
        if (task->layer) DrawSplashScreen(task->layer);
        return true;
    }
    case INITSTATE_COMPLETE:
    case INITSTATE_TERMINATE:
        task->poster.Post(ProgressPost{});
        return true;
    default:
        REPORT_DEBUG(kTitleUnexpected, "WaitForInitialization() - An invalid state value was received.");
        // An unknown state is reported but still treated as success.
        return true;
    }
}

bool WaitForInitializationComplete(BackgroundTask *task) {
    uint32_t timeout = 200;
    InitializationStep step;
    step.timeout = &timeout;
    step.task = task;
    if (!RunStep(task, &step, INITSTATE_START)) {
        REPORT_DEBUG(kTitleDash, "WaitForInitializationComplete() - Product specific initialization could not be started.");
        return false;
    }
    bool renderingStartedSeen = false;
    for (;;) {
        platform::WaitableHandle objects[3] = {platform::AsWaitable(task->ProxyUpdateTerminateEvent),
                                               platform::AsWaitable(task->ParametersAvailableEvent),
                                               platform::AsWaitable(task->ProxyUpdateRenderingStartedEvent)};
        // The timeout read here is the one the start step may have rewritten through step.timeout;
        // the result names one of the three events by its index, or the time-out.
        const uint32_t wait = platform::WaitForMultipleObjects(3, objects, false, timeout);
        if (wait == platform::WAIT_OBJECT_0) {
            RunStep(task, &step, INITSTATE_TERMINATE);
            return false;
        }
        if (wait == platform::WAIT_OBJECT_0 + 1) {
            if (!RunStep(task, &step, INITSTATE_PARAMETERS_RECEIVED)) {
                REPORT_DEBUG(kTitleDash, "WaitForInitializationComplete() - Product specific initialization failed in INITSTATE_PARAMETERS_RECEIVED.");
                return false;
            }
            // Requests that arrive during initialisation go to FlushParameterSets instead of being
            // rendered; the whole proxy is asked for at the end.
            FlushParameterSets(task, "WaitForInitializationComplete() - Parameters Available Event. ");
            if (step.complete && renderingStartedSeen) break;
        } else if (wait == platform::WAIT_OBJECT_0 + 2) {
            if (!RunStep(task, &step, INITSTATE_BACKGROUND_INIT_COMPLETE)) {
                REPORT_DEBUG(kTitleDash, "WaitForInitializationComplete() - Product specific initialization failed in INITSTATE_BACKGROUND_INIT_COMPLETE.");
                return false;
            }
            FlushParameterSets(task, "WaitForInitializationComplete() - Rendering started event. ");
            renderingStartedSeen = true;
            if (step.complete) break;
            // The rendering-started event is reset until the analysis finishes, so the wait does
            // not keep returning at once; renderingStartedSeen remembers that it came.
            platform::ResetEvent(task->ProxyUpdateRenderingStartedEvent);
        } else if (wait == platform::WAIT_TIMEOUT) {
            if (!RunStep(task, &step, INITSTATE_WAIT)) {
                REPORT_DEBUG(kTitleDash, "WaitForInitializationComplete() - Product specific initialization failed in INITSTATE_WAIT.");
                return false;
            }
            FlushParameterSets(task, "WaitForInitializationComplete() - Wait for timeout event. ");
            if (step.complete && renderingStartedSeen) break;
        } else {
            REPORT_SYSTEM(errno, kTitleDash, "WaitForInitializationComplete() - Wait for foreground initialization failed.");
            return false;
        }
    }
    RunStep(task, &step, INITSTATE_COMPLETE);
    InvalidateWholeProxy(task);
    // Sets the event again, since it may have been reset above, so that it is signalled after the
    // hand-shake.
    if (renderingStartedSeen) platform::SetEvent(task->ProxyUpdateRenderingStartedEvent);
    return true;
}
