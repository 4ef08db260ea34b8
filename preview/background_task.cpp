// The render thread's life: start, the hand-shake with the dialog, the request loop and the
// shut-down, with the single pending slot between the user-interface thread and this thread.
#include "preview/background_task.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "preview/initialization_handshake.h"
#include "preview/preview_effects.h"
#include "preview/render_thread_count.h"
#include "preview/scaled_proxy_layer.h"
#include "runtime/debug_report.h"
#include "platform/thread_identity.h"

namespace {

constexpr const char *kTitleDash = "Debug - Unexpected Error";
// Codes given to SetTaskResult, where only the first nonzero one is kept.
constexpr int16_t kParamErr = -50;
constexpr int16_t kMemoryErr = -108;

// The task block is freed by whichever of the user-interface thread and the render thread lets
// go of it last: a render thread abandoned after the time-out still cleans up after itself.
struct TaskBlock {
    // LetGo and DestroyBackgroundTask recover the block from the task pointer by a cast, which
    // relies on task being the block's first member.
    BackgroundTask task;
    // Two owners: the side that created the task and the render thread; each LetGo drops one.
    std::atomic<int32_t> owners{2};
};

void CloseObject(platform::WaitableHandle handle) {
    if (handle) platform::CloseHandle(handle);
}

// Pending entries are flushed first, while PendingRenderingParametersMutex is still open for
// TakePendingParameterSet; handles are then closed and nulled, so a second call finds nothing to
// close.
void FreeTaskObjects(BackgroundTask *task) {
    FlushParameterSets(task, "DestroyBackgroundTask()");
    ReleaseStarTableSnapshot(task->publishedStars);
    task->publishedStars = nullptr;
    DestroyScreenBitmaps(&task->screen);
    task->flags.Clear();
    // Each handle is closed only if it was created, since InitializeBackgroundTask may fail part
    // way through.
    CloseObject(task->ParametersAvailableEvent ? platform::AsWaitable(task->ParametersAvailableEvent) : nullptr);
    CloseObject(task->ProxyUpdateTerminateEvent ? platform::AsWaitable(task->ProxyUpdateTerminateEvent) : nullptr);
    CloseObject(task->ProxyUpdateRenderingStartedEvent
                    ? platform::AsWaitable(task->ProxyUpdateRenderingStartedEvent)
                    : nullptr);
    CloseObject(task->PendingRenderingParametersMutex
                    ? platform::AsWaitable(task->PendingRenderingParametersMutex)
                    : nullptr);
    CloseObject(task->ResizeInProgressMutex ? platform::AsWaitable(task->ResizeInProgressMutex) : nullptr);
    CloseObject(task->WaitForMainDialogInitializationMutex
                    ? platform::AsWaitable(task->WaitForMainDialogInitializationMutex)
                    : nullptr);
    task->ParametersAvailableEvent = task->ProxyUpdateTerminateEvent = nullptr;
    task->ProxyUpdateRenderingStartedEvent = nullptr;
    task->PendingRenderingParametersMutex = task->ResizeInProgressMutex = nullptr;
    task->WaitForMainDialogInitializationMutex = nullptr;
}

void LetGo(BackgroundTask *task) {
    auto *block = reinterpret_cast<TaskBlock *>(task);
    // fetch_sub returns the count before the decrement, so only the owner that sees 1 is last and
    // frees; acq_rel makes the other owner's writes visible before the free.
    if (block->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FreeTaskObjects(task);
        delete block;
    }
}

void Trace(BackgroundTask *task, const char *message, const RenderingParameterSet *set) {
    // With a trace hook, it is called only while HooksLive holds; without one, only a null set is
    // reported.
    if (task->hooks.traceRenderingParameters) {
        if (HooksLive(task)) task->hooks.traceRenderingParameters(task->hooks.context, message, set);
    }
    else if (!set)
        REPORT_TRACE("TraceRenderingParameters() - A NULL pointer was specified for Parameter Set "
                     "argument.  Message: '%s'", message);
}

// Takes the resize lock, or gives up when the task is to end.
bool AcquireResizeLock(BackgroundTask *task) {
    // Order matters: WAIT_OBJECT_0 means the mutex is now owned, WAIT_OBJECT_0 + 1 means terminate
    // was seen and nothing is owned.
    platform::WaitableHandle objects[2] = {platform::AsWaitable(task->ResizeInProgressMutex),
                                           platform::AsWaitable(task->ProxyUpdateTerminateEvent)};
    const uint32_t wait = platform::WaitForMultipleObjects(2, objects, false, platform::kInfinite);
    if (wait == platform::WAIT_OBJECT_0) return true;
    if (wait == platform::WAIT_OBJECT_0 + 1) return false;
    // Any other result stops the render loop through the terminate event; an abandoned mutex is
    // still acquired by the wait, so it is released here.
    platform::SetEvent(task->ProxyUpdateTerminateEvent);
    if (wait == platform::WAIT_ABANDONED_0) {
        REPORT_DEBUG(kTitleUnexpected, "Event 'ResizeInProgressMutex' was abandoned.");
        platform::ReleaseMutex(task->ResizeInProgressMutex);
    } else if (wait == platform::WAIT_FAILED) {
        REPORT_SYSTEM(errno, kTitleUnexpected, "Waiting for events failed in WaitForParameters.");
    } else {
        REPORT_DEBUG(kTitleUnexpected, "Unexpected result 0x%X returned by WaitForMultipleObjects()", wait);
    }
    return false;
}

ParameterSetEntry *TakePendingParameterSet(BackgroundTask *task) {
    // Under the pending-slot mutex the slot is emptied; an entry without its own star snapshot
    // takes a hold on the one published now, so it renders against the table current when it was
    // taken.
    platform::WaitForSingleObject(platform::AsWaitable(task->PendingRenderingParametersMutex),
                                  platform::kInfinite);
    ParameterSetEntry *entry = task->pending;
    task->pending = nullptr;
    if (entry && !entry->stars) entry->stars = HoldStarTableSnapshot(task->publishedStars);
    task->flags.Clear();
    platform::ReleaseMutex(task->PendingRenderingParametersMutex);
    return entry;
}

// Under PendingRenderingParametersMutex: an empty slot takes the entry and wakes the thread, a
// full one is replaced, its region merged into the new entry's.
bool QueueParameterSetEntry(BackgroundTask *task, ParameterSetEntry *entry) {
    const uint32_t wait = platform::WaitForSingleObject(
        platform::AsWaitable(task->PendingRenderingParametersMutex), platform::kInfinite);
    // On failure the entry was not queued, and the caller frees it.
    if (wait != platform::WAIT_OBJECT_0) {
        REPORT_DEBUG(kTitleDash, "Unexpected result 0x%X returned by WaitForSingleObject()", wait);
        return false;
    }
    bool ok = true;
    ParameterSetEntry *replaced = nullptr;
    if (!task->pending) {
        // Only the move from empty to full sets ParametersAvailableEvent; replacing a pending
        // entry leaves the event as it is, so the render thread still wakes once.
        platform::SetEvent(task->ParametersAvailableEvent);
        task->pending = entry;
    } else {
        ParameterSetEntry *old = task->pending;
        // A new entry without a region takes the old one's; with both present they are combined
        // into the new one; if combining fails the old entry stays pending and the caller frees
        // the new one.
        if (!entry->region) {
            entry->region = old->region;
            old->region = nullptr;
        } else if (old->region && !CombineRegions(entry->region, old->region)) {
            REPORT_DEBUG(kTitleDash, "NewBackgroundTaskParameters() - Could not combine invalidation regions.");
            ok = false;
        }
        if (ok) {
            replaced = old;
            task->pending = entry;
        }
    }
    platform::ReleaseMutex(task->PendingRenderingParametersMutex);
    // The replaced entry is traced and freed after the mutex is released, so the render thread is
    // not held up by the trace hook.
    if (replaced) {
        Trace(task, "NewBackgroundTaskParameters() - Removed pending requests.", replaced->set);
        FreeParameterSetEntry(replaced);
    }
    return ok;
}

// On the requesting thread, the only writer of a complete table: copies the table for the
// render thread when it changed since the last copy. Before the analysis is complete the table
// is the analysis' own and is not read.
void PublishStarTable(BackgroundTask *task, const RenderingParameterSet &set) {
    const PreviewInputs &in = task->inputs;
    if (!in.table) return;
    // The copy is skipped while the table's change count is the one already copied.
    if (task->starsCopied && task->copiedChangeCount == set.tableChangeCount) return;
    // A zero-timeout poll: if the analysis has not completed, nothing is published and starsCopied
    // is unchanged, so the next request tries again; without an analysisComplete object the table
    // is copied at once.
    if (in.analysisComplete &&
        platform::WaitForSingleObject(platform::AsWaitable(in.analysisComplete), 0) != platform::WAIT_OBJECT_0)
        return;
    // The copy is made before the mutex is taken, so the mutex covers only the pointer swap; the
    // old snapshot is released after unlocking.
    StarTableSnapshot *copy = TakeStarTableSnapshot(*in.table);
    if (!copy) {
        REPORT_DEBUG(kTitleDash, "NewBackgroundTaskParameters() - Could not copy the table of stars.");
        return;
    }
    platform::WaitForSingleObject(platform::AsWaitable(task->PendingRenderingParametersMutex), platform::kInfinite);
    StarTableSnapshot *old = task->publishedStars;
    task->publishedStars = copy;
    platform::ReleaseMutex(task->PendingRenderingParametersMutex);
    ReleaseStarTableSnapshot(old);
    task->starsCopied = true;
    task->copiedChangeCount = set.tableChangeCount;
}

void ReportInitializationWait(BackgroundTask *task, uint32_t wait) {
    // An abandoned mutex means the user-interface thread ended while holding it; that and a failed
    // wait both stop the task through the terminate event, while an unknown result is only
    // reported.
    if (wait == platform::WAIT_OBJECT_0) return;
    if (wait == platform::WAIT_ABANDONED_0) {
        platform::SetEvent(task->ProxyUpdateTerminateEvent);
        REPORT_DEBUG(kTitleUnexpected, "UI Thread exited while waiting for main dialog initialization.");
    } else if (wait == platform::WAIT_FAILED) {
        platform::SetEvent(task->ProxyUpdateTerminateEvent);
        REPORT_DEBUG(kTitleUnexpected, "Wait for main dialog initialization failed.");
    } else {
        REPORT_DEBUG(kTitleUnexpected, "Unexpected result 0x%X while waiting for main dialog initialization.", wait);
    }
}

bool CreateRenderContext(BackgroundTask *task) {
    // The choice recorded in capabilities picks the context: a screen context on the proxy window
    // with GPU acceleration, otherwise a bitmap context drawing into screen.back.
    task->capabilities.GPUAcceleration = task->GPUAcceleration;
    task->capabilities.setting = task->drawingSetting;
    if (task->GPUAcceleration) {
        task->context = CreateScreenContext(task->inputs.proxyWindow, task->viewport,
                                            task->pixelFormat, task->descriptor);
    } else {
        task->context = CreateBitmapContext(task->viewport, task->pixelFormat, task->descriptor,
                                            task->screen.back);
    }
    return task->context.type != OPENGLCONTEXT_INVALID;
}

// What the frame renderer draws from: the task's inputs, this thread's context and programs,
// and the means to stop, post and present.
ProxyFrameSource FrameSourceOf(BackgroundTask *task) {
    // Holds pointers into the task, so it stays valid only while the render thread still owns the
    // task.
    ProxyFrameSource source;
    source.hostImage = task->inputs.hostImage;
    source.imageMode = task->inputs.imageMode;
    source.proxyWindow = task->inputs.proxyWindow.window;
    source.viewport = task->viewport;
    source.gpuAcceleration = task->GPUAcceleration;
    source.context = &task->context;
    source.capabilities = &task->capabilities;
    source.shaders = &task->shaders;
    source.screen = &task->screen;
    source.stops = &task->flags;
    source.poster = task->poster;
    source.resizeLock = task->ResizeInProgressMutex;
    source.terminate = task->ProxyUpdateTerminateEvent;
    source.sizeMoveInProgress = &task->SizeMoveInProgress;
    return source;
}

uint32_t BackgroundTaskProc(void *argument) {
    auto *task = static_cast<BackgroundTask *>(argument);
    RenderThreadStarted();
    bool success = CreateRenderContext(task) && InitializeOpenGLDrawingSettings(task->capabilities);
    bool lastStatus = true;
    if (success) {
        task->layer = InitializeScaledProxyLayer(FrameSourceOf(task));
        success = task->layer != nullptr;
    }
    // On a failed set-up the thread still waits on the initialisation mutex below, so the
    // hand-shake with the dialog completes before it ends.
    if (!success) platform::SetEvent(task->ProxyUpdateTerminateEvent);

    // Blocks until the user-interface thread releases the mutex it created owned; an abandoned
    // result also grants ownership, so both results are released.
    const uint32_t wait = platform::WaitForSingleObject(
        platform::AsWaitable(task->WaitForMainDialogInitializationMutex), platform::kInfinite);
    ReportInitializationWait(task, wait);
    if ((wait == platform::WAIT_OBJECT_0 || wait == platform::WAIT_ABANDONED_0) &&
        !platform::ReleaseMutex(task->WaitForMainDialogInitializationMutex))
        REPORT_DEBUG(kTitleUnexpected, "Failed to release WaitForMainDialogInitializationMutex.");

    if (success) {
        success = WaitForInitializationComplete(task);
        if (success) {
            BeginPreviewEffects(LayerPreviewEffects(task->layer), *task->inputs.hostImage);
            task->poster.Post(ReadyPost{});
        } else {
            platform::SetEvent(task->ProxyUpdateTerminateEvent);
        }
    }

    // The thread's status is that of its last step: initialisation, then each request.
    ParameterSetEntry *entry = nullptr;
    // Ends when WaitForParameters returns false, on terminate or on a failed wait.
    while (success && WaitForParameters(task, &entry)) {
        // A bad entry is not fatal: it is freed (null is a no-op) and the loop waits for the next
        // one.
        if (!entry || !entry->set) {
            REPORT_DEBUG(kTitleUnexpected, "Invalid parameter set was received.");
            FreeParameterSetEntry(entry);
            continue;
        }
        const bool rendered = RenderParameterSet(task->layer, *entry->set,
                                                 entry->stars ? &entry->stars->table : nullptr);
        // A raised requestLoop flag means a stop came during this render, so it is traced as
        // aborted rather than failed.
        if (task->flags.requestLoop.load())
            Trace(task, "Background Task - Parameter Set Processing Aborted.", entry->set);
        else if (!rendered)
            Trace(task, "Background Task - Parameter Set Processing Failed.", entry->set);
        if (task->hooks.frameRendered && HooksLive(task)) task->hooks.frameRendered(task->hooks.context, entry->set, rendered);
        lastStatus = rendered;
        FreeParameterSetEntry(entry);
        entry = nullptr;
        // The terminate event stays set after a Raise, so clearing the flags here cannot hide a
        // shut-down: the next WaitForParameters returns false.
        task->flags.Clear();
    }
    // A failed initialisation counts as a failed last step even when no request ran.
    if (!success) lastStatus = false;

    if (task->layer) DestroyScaledProxyLayer(task->layer);
    task->layer = nullptr;
    if (task->context.type != OPENGLCONTEXT_INVALID) ReleaseOpenGLContext(&task->context);
    // A failure is recorded only when the dialog is not already ending; SetTaskResult keeps any
    // earlier code.
    if (!lastStatus && !task->DialogIsTerminating.load()) {
        SetTaskResult(task, kParamErr);
        REPORT_TRACE("DialogIsTerminating and SuccessStatus were false in BackgroundTask(), gResult set to %d.",
                     kParamErr);
    }
    // Set before LetGo, since after LetGo the task may already be freed and must not be touched.
    task->threadEnded.store(true);
    RenderThreadEnded();
    LetGo(task);
    return 0;
}

// Reports the failure and records kParamErr when the object was not created; later calls keep that
// first code.
template <typename T>
bool Created(T *object, const char *message, BackgroundTask *task) {
    if (object) return true;
    REPORT_SYSTEM(errno, kTitleUnexpected, "%s", message);
    SetTaskResult(task, kParamErr);
    return false;
}

}  // namespace

void TerminationFlags::Raise() {
    // All five stop flags are raised together, so every stage of a running render sees the stop.
    requestLoop = proxyRendering = textureUpload = effectDrawing = imageScaling = true;
}
void TerminationFlags::Clear() {
    requestLoop = proxyRendering = textureUpload = effectDrawing = imageScaling = false;
}

// compare_exchange only from 0: the first nonzero code wins, e.g. kParamErr then kMemoryErr leaves
// kParamErr.
void SetTaskResult(BackgroundTask *task, int16_t code) {
    int16_t expected = 0;
    task->result.compare_exchange_strong(expected, code);
}

RenderingParameterSet *MakeRenderingParameterSet(BackgroundTask *task) {
    // Allocation failure gives null rather than throwing; each set gets the next sequence number
    // of this task.
    auto *set = new (std::nothrow) RenderingParameterSet;
    if (!set) return nullptr;
    set->sequenceNumber = task->sequence++;
    set->status = 0;
    set->valid = 1;
    return set;
}

void FreeParameterSetEntry(ParameterSetEntry *entry) {
    // The entry owns its set, its region and its star hold; all three are freed with it.
    if (!entry) return;
    delete entry->set;
    DeleteRegion(entry->region);
    ReleaseStarTableSnapshot(entry->stars);
    delete entry;
}

BackgroundTask *InitializeBackgroundTask(const PreviewInputs &inputs, const BackgroundTaskHooks &hooks,
                                         const PreviewPoster &poster) {
    // nothrow, so a failed allocation returns null with no result code recorded.
    auto *block = new (std::nothrow) TaskBlock;
    if (!block) return nullptr;
    BackgroundTask *task = &block->task;
    task->inputs = inputs;
    task->hooks = hooks;
    task->poster = poster;
    // Posts are silenced once the task is marked abandoned in DestroyBackgroundTask.
    task->poster.silenced = &task->abandoned;
    // NewBackgroundTaskParameters accepts requests only from this thread.
    task->requestingThreadId = CurrentThreadId();
    task->viewport = {0, 0, inputs.width, inputs.height};

    // The &= chain tries every object even after one fails, so each failure is reported; Created
    // records kParamErr on the first.
    bool ok = Created(task->ParametersAvailableEvent = platform::CreateEvent(false, false),
                      "Could not create ParametersAvailableEvent.", task);
    ok &= Created(task->ProxyUpdateTerminateEvent = platform::CreateEvent(true, false),
                  "Could not create ProxyUpdateTerminateEvent.", task);
    ok &= Created(task->ProxyUpdateRenderingStartedEvent = platform::CreateEvent(true, false),
                  "Could not create ProxyUpdateRenderingStartedEvent.", task);
    ok &= Created(task->PendingRenderingParametersMutex = platform::CreateMutex(false),
                  "Could not create PendingRenderingParametersMutex.", task);
    ok &= Created(task->ResizeInProgressMutex = platform::CreateMutex(false),
                  "Could not create ResizeInProgressMutex.", task);
    // Created owned by this thread, so the render thread blocks on it until
    // ReleaseMainDialogInitialization.
    ok &= Created(task->WaitForMainDialogInitializationMutex = platform::CreateMutex(true),
                  "Could not create WaitForMainDialogInitializationMutex.", task);
    // A zero or negative size fails before any pixel format is chosen.
    if (ok && (inputs.width <= 0 || inputs.height <= 0)) {
        REPORT_DEBUG(kTitleExiting, "Could not set pixel format for OpenGL operations.");
        SetTaskResult(task, kParamErr);
        ok = false;
    }
    if (ok) {
        task->drawingSetting = gOpenGLSettings.setting;
        // Software drawing is forced either by the inputs or by the OPTIMIZE_NONE setting.
        const bool forceSoftware = inputs.forceSoftware || task->drawingSetting == OPTIMIZE_NONE;
        task->pixelFormat = SelectPixelFormat(inputs.proxyWindow, forceSoftware, &task->descriptor,
                                              &task->GPUAcceleration);
        if (task->pixelFormat == 0) {
            REPORT_DEBUG(kTitleExiting, "Could not set pixel format for OpenGL operations.");
            SetTaskResult(task, kParamErr);
            ok = false;
        }
    }
    if (ok && !CreateScreenBitmapMutex(&task->screen)) {
        REPORT_DEBUG(kTitleExiting, "Could not set up access to screen bitmap.");
        SetTaskResult(task, kParamErr);
        ok = false;
    }
    if (ok) {
        uint32_t threadId = 0;
        // The thread starts last, once every object it uses exists; from here both owners hold the
        // block.
        task->thread = platform::StartThread(BackgroundTaskProc, task, &threadId);
        if (!task->thread) {
            char text[256] = "";
            const char *message = strerror_r(errno, text, sizeof text);
            REPORT_DEBUG(kTitleUnexpected, "Could not start Proxy Background Task thread : %s.", message);
            SetTaskResult(task, kParamErr);
            ok = false;
        }
    }
    if (!ok) {
        // A failure with no recorded code becomes kMemoryErr; the block is freed directly because
        // no thread shares it.
        if (task->result.load() == 0) SetTaskResult(task, kMemoryErr);
        FreeTaskObjects(task);
        delete block;
        return nullptr;
    }
    return task;
}

void NewBackgroundTaskParameters(BackgroundTask *task, OwnedRegion region) {
    RenderingParameterSet *set = nullptr;
    // A set is made only on the requesting thread through the hook; any other thread or a missing
    // hook logs and returns, and the region is freed with its OwnedRegion.
    if (task && CurrentThreadId() == task->requestingThreadId && task->hooks.createRenderingParameterSet)
        set = task->hooks.createRenderingParameterSet(task->hooks.context);
    if (!set) {
        REPORT_DEBUG(kTitleDash, "NewBackgroundTaskParameters() - Could not get current parameter set.");
        return;
    }
    // A zero-timeout poll of the manual-reset terminate event: once terminate is set no new
    // request is queued.
    const uint32_t test = platform::WaitForSingleObject(platform::AsWaitable(task->ProxyUpdateTerminateEvent), 0);
    if (test == platform::WAIT_OBJECT_0) {
        delete set;
        return;
    }
    if (test != platform::WAIT_TIMEOUT) {
        REPORT_DEBUG(kTitleDash, "NewBackgroundTaskParameters() - Test of ProxyUpdateTerminateEvent failed with Result = 0x%X.", test);
        delete set;
        return;
    }
    // Published before queueing, so when the render thread takes this entry it holds the newer
    // table.
    PublishStarTable(task, *set);
    auto *entry = new (std::nothrow) ParameterSetEntry{set, region.get()};
    if (!entry) {
        REPORT_DEBUG(kTitleDash, "Failed to allocate Parameter Data block.");
        REPORT_DEBUG(kTitleDash, "NewBackgroundTaskParameters() - Could not create new Parameter Set");
        delete set;
        return;
    }
    // Ownership moves only once the entry exists; from here FreeParameterSetEntry frees the region
    // on failure.
    region.release();  // the entry's now
    if (!QueueParameterSetEntry(task, entry)) {
        REPORT_DEBUG(kTitleDash, "NewBackgroundTaskParameters() - Could not queue new Parameter Set");
        FreeParameterSetEntry(entry);
    }
}

bool WaitForParameters(BackgroundTask *task, ParameterSetEntry **entry) {
    *entry = nullptr;
    platform::WaitableHandle objects[2] = {platform::AsWaitable(task->ProxyUpdateTerminateEvent),
                                           platform::AsWaitable(task->ParametersAvailableEvent)};
    // Terminate is first in the array, so when both are signalled terminate wins; the wait resets
    // the auto-reset ParametersAvailableEvent.
    const uint32_t wait = platform::WaitForMultipleObjects(2, objects, false, platform::kInfinite);
    if (wait == platform::WAIT_OBJECT_0) return false;
    if (wait == platform::WAIT_OBJECT_0 + 1) {
        // The resize lock is held while the entry is taken, so no entry is taken while a resize
        // holds it.
        if (!AcquireResizeLock(task)) return false;
        *entry = TakePendingParameterSet(task);
        if (!platform::ReleaseMutex(task->ResizeInProgressMutex))
            REPORT_DEBUG(kTitleUnexpected, "Failed to release ResizeInProgressMutex.");
        if (*entry)
            Trace(task, "WaitForParameters() - Parameter Set Processing started.", (*entry)->set);
        else
            REPORT_DEBUG(kTitleUnexpected, "Invalid Parameter Set received in WaitForParameters().");
        return true;
    }
    // Any other result forces the terminate event so both threads stop.
    platform::SetEvent(task->ProxyUpdateTerminateEvent);
    if (wait == platform::WAIT_ABANDONED_0)
        REPORT_DEBUG(kTitleUnexpected, "Event 'ProxyUpdateTerminateEvent' was abandoned.");
    else if (wait == platform::WAIT_ABANDONED_0 + 1)
        REPORT_DEBUG(kTitleUnexpected, "Event 'ParametersAvailableEvent' was abandoned.");
    else if (wait == platform::WAIT_TIMEOUT)
        REPORT_DEBUG(kTitleUnexpected, "A wait timed out in WaitForParameters().");
    else
        REPORT_SYSTEM(errno, kTitleUnexpected, "Waiting for events failed in WaitForParameters.");
    return false;
}

void FlushParameterSets(BackgroundTask *task, const char *message) {
    if (!message || !*message) message = "FlushParameterSets() - Removed Parameter Set";
    // A task whose mutex was never created has no pending slot to drain.
    if (!task->PendingRenderingParametersMutex) return;
    for (;;) {
        // Drains the slot until it is empty, tracing each removed set.
        ParameterSetEntry *entry = TakePendingParameterSet(task);
        if (!entry) return;
        Trace(task, message, entry->set);
        FreeParameterSetEntry(entry);
    }
}

void RequestBackgroundTaskTermination(BackgroundTask *task) {
    if (!task) return;
    // Flags are raised before the event, so a render in progress stops as well as the waiting
    // loop.
    task->flags.Raise();
    platform::SetEvent(task->ProxyUpdateTerminateEvent);
}

void ReleaseMainDialogInitialization(BackgroundTask *task) {
    if (task && task->WaitForMainDialogInitializationMutex)
        platform::ReleaseMutex(task->WaitForMainDialogInitializationMutex);
}

void SignalRenderingStarted(BackgroundTask *task) {
    if (task) platform::SetEvent(task->ProxyUpdateRenderingStartedEvent);
}

bool SetSizeMoveInProgress(BackgroundTask *task, bool inProgress) {
    if (!task) return false;
    // SizeMoveInProgress is read by the render thread through FrameSourceOf, so it changes only
    // under this mutex.
    platform::WaitForSingleObject(platform::AsWaitable(task->PendingRenderingParametersMutex),
                                  platform::kInfinite);
    if (inProgress && task->SizeMoveInProgress)
        REPORT_DEBUG(kTitleUnexpected, "SetSizeMoveInProgress() - Repeated Size/Move Event %s.", "WM_ENTERSIZEMOVE");
    // Only the change from true to false counts as the end of a move.
    const bool ended = task->SizeMoveInProgress && !inProgress;
    task->SizeMoveInProgress = inProgress;
    platform::ReleaseMutex(task->PendingRenderingParametersMutex);
    if (!ended) return false;
    // Off the requesting thread a request can't be made here, so the whole image is invalidated
    // through a post instead.
    if (CurrentThreadId() != task->requestingThreadId) {
        const ImageRect whole = {0, 0, task->inputs.width, task->inputs.height};
        task->poster.Post(InvalidatePost{kInvalidateAfterSizeMove, OwnedRegion(CreateRectRegion(whole))});
        return false;
    }
    // True tells a requesting-thread caller without GPU acceleration to handle the repaint itself;
    // with it a new request is queued here.
    if (!task->GPUAcceleration) return true;
    NewBackgroundTaskParameters(task, nullptr);
    return false;
}

void DestroyBackgroundTask(BackgroundTask *task, uint32_t timeoutMs) {
    if (!task) return;
    if (task->thread) {
        // Stop flags, terminate and the initialisation release come before the wait, so the thread
        // can reach its end within timeoutMs.
        task->flags.Raise();
        platform::SetEvent(task->ProxyUpdateTerminateEvent);
        // The initialisation mutex must not keep the thread waiting for a dialog that is gone.
        ReleaseMainDialogInitialization(task);
        // timeoutMs limits the wait; a thread still running after it is left to end on its own.
        const uint32_t wait = platform::WaitForSingleObject(platform::AsWaitable(task->thread), timeoutMs);
        if (wait == platform::WAIT_TIMEOUT) {
            uint32_t exitCode = 0;
            if (!platform::GetExitCodeThread(task->thread, &exitCode))
                REPORT_DEBUG(kTitleUnexpected, "DestroyBackgroundTask() - Failed to get Background Task exit status. Background Task is being forcibly aborted.");
            else if (exitCode == platform::kStillActive)
                REPORT_DEBUG(kTitleUnexpected, "DestroyBackgroundTask() - Timed out while waiting for Background Task exit. Background Task is being forcibly aborted.");
        } else if (wait == platform::WAIT_FAILED) {
            REPORT_DEBUG(kTitleUnexpected, "DestroyBackgroundTask() - Wait for Background Task exit failed.");
        } else if (wait != platform::WAIT_OBJECT_0) {
            REPORT_DEBUG(kTitleUnexpected, "DestroyBackgroundTask() - Unexpected result 0x%X while waiting for Background Task termination.", wait);
        }
        // A thread that is still running is left to end at its next check; it then releases
        // its context and, being the last owner, the task's objects. It calls no hook and posts
        // nothing from now on.
        if (wait != platform::WAIT_OBJECT_0) task->abandoned.store(true, std::memory_order_release);
        platform::CloseHandle(platform::AsWaitable(task->thread));
        task->thread = nullptr;
        // Drops this side's ownership; the block is freed now if the thread has already let go,
        // otherwise when it does.
        LetGo(task);
        return;
    }
    // With no thread this side is the only owner, so the block is freed directly.
    FreeTaskObjects(task);
    delete reinterpret_cast<TaskBlock *>(task);
}
