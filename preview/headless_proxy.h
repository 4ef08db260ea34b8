// A stand-in for the proxy window and its dialog: it plays the window's side of the render
// thread's protocol (releases the dialog's initialisation, answers the posted invalidations by
// queueing requests, counts published frames) without any widget, so that the headless preview
// entry, the tests and the benchmark drive the real render thread. Its caller's thread is the
// user-interface thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "preview/background_task.h"

class HeadlessProxy {
public:
    explicit HeadlessProxy(const PreviewInputs &inputs);
    ~HeadlessProxy();
    HeadlessProxy(const HeadlessProxy &) = delete;
    HeadlessProxy &operator=(const HeadlessProxy &) = delete;

    // Starts the render thread and completes the dialog's side of the hand-shake.
    bool Start(const RenderingParameterSet &initial);
    // The state the next request snapshots.
    void SetState(const RenderingParameterSet &state);
    // Queues a rendering of the whole proxy (as a slider move does).
    void Invalidate();
    // Runs the posted messages until `frames` renderings have finished (rendered or failed) or
    // the time is up.
    bool WaitForFrames(uint64_t frames, uint32_t timeoutMs);
    // Runs the posted messages that are already there.
    void PumpMessages();
    // The last published frame, BGRA top-down (bitmap path).
    bool CopyFrame(uint8_t *bgra);
    // Shuts the render thread down (timeout as DestroyBackgroundTask).
    void Stop(uint32_t timeoutMs = 10000);

    BackgroundTask *task() const { return task_; }
    uint64_t framesRendered() const;
    uint64_t framesFailed() const;
    uint64_t progressMessages() const;
    bool ready() const;
    // The sequence numbers of the requests rendered, in order.
    std::deque<uint32_t> renderedSequence() const;
    int16_t result() const;
    void SetHooks(const BackgroundTaskHooks &hooks) { extraHooks_ = hooks; }

private:
    static void Post(void *context, PreviewPost &&post);
    static RenderingParameterSet *Snapshot(void *context);
    static void FrameRendered(void *context, const RenderingParameterSet *set, bool success);
    static bool WaitStep(void *context, InitializationStep *step);
    static void Trace(void *context, const char *message, const RenderingParameterSet *set);
    void Handle(PreviewPost &post);

    PreviewInputs inputs_;
    BackgroundTask *task_ = nullptr;
    BackgroundTaskHooks extraHooks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PreviewPost> messages_;
    RenderingParameterSet state_{};
    uint64_t frames_ = 0, failed_ = 0, progress_ = 0;
    bool ready_ = false;
    std::deque<uint32_t> sequence_;
};
