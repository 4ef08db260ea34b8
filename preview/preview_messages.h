// The private messages the render thread posts to the main dialog and the proxy window, with
// their numbers (WM_APP + n) and typed payloads. The window side turns them into its own events
// (custom Qt event types with the same numbers); the render thread only posts.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <variant>

#include "preview/invalidation_region.h"

inline constexpr uint32_t kWmApp = 0x8000;

enum PreviewMessage : uint32_t {
    PREVIEWMSG_PROGRESS = kWmApp + 4,      // dialog: ProgressPost
    PREVIEWMSG_READY = kWmApp + 5,         // dialog: initialisation complete, enable the tools
    PREVIEWMSG_INVALIDATE = kWmApp + 6,    // proxy: InvalidatePost
    PREVIEWMSG_REPAINT_AREA = kWmApp + 7,  // dialog: repaint the preview area during move or size
};

enum PreviewTarget : int32_t {
    PREVIEWTARGET_DIALOG = 0,
    PREVIEWTARGET_PROXY = 1,
};

// Invalidation flags carried by PREVIEWMSG_INVALIDATE.
inline constexpr uint32_t kInvalidateAfterInitialization = 0x33;
inline constexpr uint32_t kInvalidateAfterSizeMove = 0x112;
inline constexpr uint32_t kInvalidateFramePublished = 0x110;

// Steps done of steps in all; a total of 0 or less empties the progress bar.
struct ProgressPost {
    int64_t done = 0;
    int64_t total = 0;
};
struct ReadyPost {};
// What to repaint or render again; the region (may be null) belongs to whoever holds the post,
// so a post dropped on the way frees it.
struct InvalidatePost {
    uint32_t flags = 0;
    OwnedRegion region;
};
struct RepaintAreaPost {};

using PreviewPost = std::variant<ProgressPost, ReadyPost, InvalidatePost, RepaintAreaPost>;

// The message number and the window a post is for.
inline uint32_t PreviewMessageOf(const PreviewPost &post) {
    constexpr uint32_t kNumbers[] = {PREVIEWMSG_PROGRESS, PREVIEWMSG_READY, PREVIEWMSG_INVALIDATE,
                                     PREVIEWMSG_REPAINT_AREA};
    return kNumbers[post.index()];
}
inline int32_t PreviewTargetOf(const PreviewPost &post) {
    return std::holds_alternative<InvalidatePost>(post) ? PREVIEWTARGET_PROXY : PREVIEWTARGET_DIALOG;
}

// Posts a message to the dialog or the proxy window; callable from any thread.
// Once `silenced` is set (a render thread let go after the shut-down time-out, whose window is
// gone) nothing is posted any more.
struct PreviewPoster {
    void *context = nullptr;
    void (*post)(void *context, PreviewPost &&post) = nullptr;
    const std::atomic<bool> *silenced = nullptr;

    void Post(PreviewPost &&message) const {
        if (post && !(silenced && silenced->load(std::memory_order_acquire)))
            post(context, std::move(message));
    }
};
