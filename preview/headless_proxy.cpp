/*
 * Plays the proxy window's side for a real render thread. Start fills the task's hooks with this
 * object's static callbacks and completes the dialog's hand-shake at once. Posts from the render
 * thread land in a queue that PumpMessages drains on the caller's thread, turning invalidations
 * into new requests. FrameRendered counts finished requests and wakes WaitForFrames. One mutex
 * guards the queue, the snapshot state and the counters, and extra hooks set with SetHooks are
 * called before the built-in handling.
 */
#include "preview/headless_proxy.h"

#include <chrono>

#include "preview/initialization_handshake.h"

HeadlessProxy::HeadlessProxy(const PreviewInputs &inputs) : inputs_(inputs) {}

HeadlessProxy::~HeadlessProxy() { Stop(); }

void HeadlessProxy::Post(void *context, PreviewPost &&post) {
    auto *self = static_cast<HeadlessProxy *>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.push_back(std::move(post));
    self->changed_.notify_all();
}

// A new numbered set is filled from state_ under the lock; the whole-struct copy overwrites its
// number, status and validity, so they are put back afterwards.
RenderingParameterSet *HeadlessProxy::Snapshot(void *context) {
    auto *self = static_cast<HeadlessProxy *>(context);
    RenderingParameterSet *set = MakeRenderingParameterSet(self->task_);
    if (!set) return nullptr;
    const uint32_t sequence = set->sequenceNumber;
    std::lock_guard<std::mutex> lock(self->mutex_);
    *set = self->state_;
    set->sequenceNumber = sequence;
    set->status = 0;
    set->valid = 1;
    return set;
}

// The caller's frameRendered runs outside the lock; the count and the sequence number are recorded
// under it, so renderedSequence shows the order in which requests finished.
void HeadlessProxy::FrameRendered(void *context, const RenderingParameterSet *set, bool success) {
    auto *self = static_cast<HeadlessProxy *>(context);
    if (self->extraHooks_.frameRendered) self->extraHooks_.frameRendered(self->extraHooks_.context, set, success);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (success) ++self->frames_;
    else ++self->failed_;
    self->sequence_.push_back(set->sequenceNumber);
    self->changed_.notify_all();
}

// Without an extra hook, the product step of the hand-shake runs, as it would for a null
// waitForInitialization.
bool HeadlessProxy::WaitStep(void *context, InitializationStep *step) {
    auto *self = static_cast<HeadlessProxy *>(context);
    if (self->extraHooks_.waitForInitialization)
        return self->extraHooks_.waitForInitialization(self->extraHooks_.context, step);
    return WaitForInitializationProductStep(step);
}

void HeadlessProxy::Trace(void *context, const char *message, const RenderingParameterSet *set) {
    auto *self = static_cast<HeadlessProxy *>(context);
    if (self->extraHooks_.traceRenderingParameters)
        self->extraHooks_.traceRenderingParameters(self->extraHooks_.context, message, set);
}

// state_ is set before the thread starts so that the first snapshot sees it; with no dialog to
// wait for, both of the dialog's signals are given right after the thread is created.
bool HeadlessProxy::Start(const RenderingParameterSet &initial) {
    state_ = initial;
    BackgroundTaskHooks hooks;
    hooks.context = this;
    hooks.createRenderingParameterSet = Snapshot;
    hooks.frameRendered = FrameRendered;
    hooks.waitForInitialization = WaitStep;
    hooks.traceRenderingParameters = Trace;
    PreviewPoster poster{this, Post};
    task_ = InitializeBackgroundTask(inputs_, hooks, poster);
    if (!task_) return false;
    ReleaseMainDialogInitialization(task_);
    SignalRenderingStarted(task_);
    return true;
}

void HeadlessProxy::SetState(const RenderingParameterSet &state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
}

void HeadlessProxy::Invalidate() {
    if (task_) NewBackgroundTaskParameters(task_, OwnedRegion(CreateRectRegion({0, 0, inputs_.width, inputs_.height})));
}

void HeadlessProxy::Handle(PreviewPost &post) {
    if (auto *invalidate = std::get_if<InvalidatePost>(&post)) {
        // A frame published by the bitmap path only asks for a repaint; the others ask for a
        // new rendering.
        if (invalidate->flags != kInvalidateFramePublished && task_)
            NewBackgroundTaskParameters(task_, std::move(invalidate->region));
    } else if (std::holds_alternative<ReadyPost>(post)) {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
    } else if (std::holds_alternative<ProgressPost>(post)) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++progress_;
    }
}

// Each post is taken under the lock and handled after the lock is released, because Handle locks
// mutex_ itself for ready and progress posts.
void HeadlessProxy::PumpMessages() {
    for (;;) {
        PreviewPost post;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (messages_.empty()) return;
            post = std::move(messages_.front());
            messages_.pop_front();
        }
        Handle(post);
    }
}

bool HeadlessProxy::WaitForFrames(uint64_t frames, uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        PumpMessages();
        std::unique_lock<std::mutex> lock(mutex_);
        if (frames_ + failed_ >= frames) return true;
        // A time-out with posts still queued goes round once more so they are handled before
        // giving up; a count reached meanwhile then returns true.
        if (!messages_.empty()) continue;
        if (changed_.wait_until(lock, end) == std::cv_status::timeout && messages_.empty()) return false;
    }
}

bool HeadlessProxy::CopyFrame(uint8_t *bgra) {
    return task_ && CopyFrontBitmap(&task_->screen, bgra, inputs_.width, inputs_.height);
}

void HeadlessProxy::Stop(uint32_t timeoutMs) {
    if (!task_) return;
    // The dialog is marked as terminating before the thread is asked to end; queued posts are
    // cleared only after the task is destroyed, because the thread may post until then.
    task_->DialogIsTerminating = true;
    RequestBackgroundTaskTermination(task_);
    DestroyBackgroundTask(task_, timeoutMs);
    task_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

uint64_t HeadlessProxy::framesRendered() const { std::lock_guard<std::mutex> l(mutex_); return frames_; }
uint64_t HeadlessProxy::framesFailed() const { std::lock_guard<std::mutex> l(mutex_); return failed_; }
uint64_t HeadlessProxy::progressMessages() const { std::lock_guard<std::mutex> l(mutex_); return progress_; }
bool HeadlessProxy::ready() const { std::lock_guard<std::mutex> l(mutex_); return ready_; }
std::deque<uint32_t> HeadlessProxy::renderedSequence() const { std::lock_guard<std::mutex> l(mutex_); return sequence_; }
int16_t HeadlessProxy::result() const { return task_ ? task_->result.load() : 0; }
