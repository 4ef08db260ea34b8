#include "ui/dialog_events.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

void MarkEventReceived(const QEvent *event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<QEvent *>(event));
#else
    (void)event;
#endif
}

}  // namespace

void MarkEventPosted(const QEvent *event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<QEvent *>(event));
#else
    (void)event;
#endif
}


QEvent::Type AppEventType(uint32_t message) {
    // Qt hands out each number once per process; asking again for the same hint gives a fresh
    // one, so the types are registered the first time and remembered.
    static QEvent::Type types[32] = {};
    const uint32_t n = message - kWmApp;
    if (n >= 32) return QEvent::None;
    static const bool registered = [] {
        for (int i = 1; i < 32; ++i) types[i] = QEvent::Type(QEvent::registerEventType(QEvent::User + 0x100 + i));
        return true;
    }();
    (void)registered;
    return types[n];
}

uint32_t AppMessageOf(const QEvent *event) {
    const int type = event->type();
    for (uint32_t n = 1; n < 32; ++n) {
        if (AppEventType(kWmApp + n) != type) continue;
        MarkEventReceived(event);
        return kWmApp + n;
    }
    return 0;
}

bool IsPreviewMessage(uint32_t message) {
    return message >= PREVIEWMSG_PROGRESS && message <= PREVIEWMSG_REPAINT_AREA;
}
