// The render thread of the preview: created with the proxy window, it owns an OpenGL context,
// waits for the star analysis (showing the splash screen and progress), then renders one
// request at a time from a single pending slot; a newer request replaces a waiting one.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/rendering_parameters.h"
#include "gl/capabilities.h"
#include "gl/opengl_context.h"
#include "gl/shader_programs.h"
#include "platform/sync.h"
#include "preview/invalidation_region.h"
#include "preview/preview_inputs.h"
#include "preview/preview_messages.h"
#include "preview/screen_bitmaps.h"
#include "preview/star_table_snapshot.h"
#include "preview/termination_flags.h"

enum InitializationState : int32_t {
    INITSTATE_START = 0,
    INITSTATE_WAIT = 1,
    INITSTATE_PARAMETERS_RECEIVED = 2,
    INITSTATE_BACKGROUND_INIT_COMPLETE = 3,
    INITSTATE_COMPLETE = 4,
    INITSTATE_TERMINATE = 5,
};

struct BackgroundTask;

struct InitializationStep {
    int32_t state = INITSTATE_START;
    uint32_t *timeout = nullptr;  // milliseconds, in/out
    bool complete = false;        // out: the star analysis has finished
    BackgroundTask *task = nullptr;
};

// The product's hooks: the initialisation step, the trace of a request and the snapshot of
// the current state. A null waitForInitialization runs the product step of this module.
// frameRendered (may be null) is told on the render thread after each request.
struct BackgroundTaskHooks {
    void *context = nullptr;
    bool (*waitForInitialization)(void *context, InitializationStep *step) = nullptr;
    void (*traceRenderingParameters)(void *context, const char *message,
                                     const RenderingParameterSet *set) = nullptr;
    RenderingParameterSet *(*createRenderingParameterSet)(void *context) = nullptr;
    void (*frameRendered)(void *context, const RenderingParameterSet *set, bool success) = nullptr;
};

struct ParameterSetEntry {
    RenderingParameterSet *set = nullptr;  // owned
    InvalidationRegion *region = nullptr;  // owned, may be null
    // The star table this rendering draws, held; given when the render thread takes the entry.
    StarTableSnapshot *stars = nullptr;
};

struct ScaledProxyLayer;

struct BackgroundTask {
    PreviewInputs inputs;
    BackgroundTaskHooks hooks;
    PreviewPoster poster;
    uint32_t requestingThreadId = 0;
    platform::Thread *thread = nullptr;
    platform::Event *ParametersAvailableEvent = nullptr;
    platform::Event *ProxyUpdateTerminateEvent = nullptr;
    platform::Event *ProxyUpdateRenderingStartedEvent = nullptr;
    platform::Mutex *PendingRenderingParametersMutex = nullptr;
    platform::Mutex *ResizeInProgressMutex = nullptr;
    platform::Mutex *WaitForMainDialogInitializationMutex = nullptr;
    ParameterSetEntry *pending = nullptr;
    // The newest copy of the star table, held; replaced by the requesting thread and taken by
    // the render thread, both under PendingRenderingParametersMutex.
    StarTableSnapshot *publishedStars = nullptr;
    // Requesting thread only: the table's change count when it was last copied.
    bool starsCopied = false;
    int32_t copiedChangeCount = 0;
    TerminationFlags flags;
    // Written by the requesting thread under PendingRenderingParametersMutex; the render thread
    // reads it without the lock before it presents.
    std::atomic<bool> SizeMoveInProgress{false};
    bool GPUAcceleration = false;
    // The user's drawing setting when the task was made (the render thread reads no module
    // state for it).
    uint32_t drawingSetting = 0;
    std::atomic<bool> DialogIsTerminating{false};
    std::atomic<bool> threadEnded{false};
    // Set when the shut-down let the thread go after its time-out: the window and the hooks'
    // owner are gone, so the thread calls no hook and posts nothing any more.
    std::atomic<bool> abandoned{false};
    // The first error of the task (0 none); the caller hands it on to the host's result.
    std::atomic<int16_t> result{0};
    int32_t pixelFormat = 0;
    PixelFormatDescriptor descriptor;
    ViewportRect viewport;
    ScreenBitmaps screen;
    // Render thread only: its context, what the context can do and the context's programs.
    OpenGLContext context;
    OpenGLCapabilities capabilities;
    ShaderState shaders;
    ScaledProxyLayer *layer = nullptr;
    uint32_t sequence = 0;  // numbers the sets made through MakeRenderingParameterSet
};

// On the user-interface thread: creates the task's objects and starts the render thread.
// Null when it could not be started (the task's result then says why, and nothing is left).
BackgroundTask *InitializeBackgroundTask(const PreviewInputs &inputs,
                                         const BackgroundTaskHooks &hooks,
                                         const PreviewPoster &poster);
// Queues a rendering of the current state and the part of the proxy it refreshes (may be null).
void NewBackgroundTaskParameters(BackgroundTask *task, OwnedRegion region);
// Raises the termination flags and sets ProxyUpdateTerminateEvent.
void RequestBackgroundTaskTermination(BackgroundTask *task);
// Stops the thread (forcibly after timeoutMs) and frees everything, the task included.
void DestroyBackgroundTask(BackgroundTask *task, uint32_t timeoutMs = 10000);
// The main dialog has finished building itself.
void ReleaseMainDialogInitialization(BackgroundTask *task);
// The dialog's own initialisation is complete: rendering may start.
void SignalRenderingStarted(BackgroundTask *task);
// The main dialog starts (true) or ends (false) moving or sizing. True when the caller, on the
// requesting thread of a task without GPUAcceleration, is to repaint the whole proxy window
// from the screen bitmap published meanwhile; every other end queues what it needs itself.
bool SetSizeMoveInProgress(BackgroundTask *task, bool inProgress);
void FlushParameterSets(BackgroundTask *task, const char *message);

// A new set numbered from the task's counter, status 0, valid 1.
RenderingParameterSet *MakeRenderingParameterSet(BackgroundTask *task);
void FreeParameterSetEntry(ParameterSetEntry *entry);

// The render thread's request wait: the next entry (possibly null), or false when the thread
// is to end.
bool WaitForParameters(BackgroundTask *task, ParameterSetEntry **entry);

// Whether the hooks may still be called (the task was not let go).
inline bool HooksLive(const BackgroundTask *task) { return !task->abandoned.load(std::memory_order_acquire); }

// Records the first error of the task.
void SetTaskResult(BackgroundTask *task, int16_t code);
