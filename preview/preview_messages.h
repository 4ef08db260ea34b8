// The private messages the render thread posts to the main dialog and the proxy window, with
// their numbers (WM_APP + n) and payloads. The window side turns them into its own events
// (custom Qt event types with the same numbers); the render thread only posts.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr uint32_t kWmApp = 0x8000;

enum PreviewMessage : uint32_t {
    PREVIEWMSG_PROGRESS = kWmApp + 4,      // dialog: wParam steps done, lParam steps in all
    PREVIEWMSG_READY = kWmApp + 5,         // dialog: initialisation complete, enable the tools
    PREVIEWMSG_INVALIDATE = kWmApp + 6,    // proxy: wParam flags, lParam an InvalidationRegion *
                                           // (owned by the receiver, may be null)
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

// Posts a message to the dialog or the proxy window; callable from any thread.
// Once `silenced` is set (a render thread let go after the shut-down time-out, whose window is
// gone) nothing is posted any more.
struct PreviewPoster {
    void *context = nullptr;
    void (*post)(void *context, int32_t target, uint32_t message, intptr_t wParam,
                 intptr_t lParam) = nullptr;
    const std::atomic<bool> *silenced = nullptr;

    void Post(int32_t target, uint32_t message, intptr_t wParam, intptr_t lParam) const {
        if (post && !(silenced && silenced->load(std::memory_order_acquire)))
            post(context, target, message, wParam, lParam);
    }
};
