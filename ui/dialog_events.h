// The private messages of the main dialog and the proxy window (WM_APP + n) as Qt events of
// their own types, registered once with the same n; any thread may post them.
#pragma once

#include <QEvent>
#include <cstdint>

#include "preview/preview_messages.h"

enum DialogMessage : uint32_t {
    DLGMSG_UPDATE_CURSOR = kWmApp + 1,
    DLGMSG_PARAMETERS_CHANGED = kWmApp + 2,
    DLGMSG_RELOAD_CONTROLS = kWmApp + 3,
    DLGMSG_MESSAGE_BOX = kWmApp + 9,
    DLGMSG_COLOR_SCHEME = kWmApp + 11,
    DLGMSG_HOOK_KEY = kWmApp + 12,
};

// The Qt event type of message WM_APP + n.
QEvent::Type AppEventType(uint32_t message);

// Qt hands a posted event to the receiving thread through locks of its own that the thread
// sanitizer does not see (Qt is not built with it). The events of ours say so: what the poster
// did before making the event happens before the receiver reads it (AppMessageOf). Nothing
// without the sanitizer.
void MarkEventPosted(const QEvent *event);

// A message of the dialog's own (DLGMSG_*).
struct AppMessageEvent : QEvent {
    AppMessageEvent(uint32_t number, intptr_t w, intptr_t l)
        : QEvent(AppEventType(number)), message(number), wParam(w), lParam(l) {
        MarkEventPosted(this);
    }
    uint32_t message;
    intptr_t wParam;
    intptr_t lParam;
};

// A message of the render thread (PREVIEWMSG_*) with its payload; a region it carries is freed
// with the event unless the window takes it.
struct PreviewMessageEvent : QEvent {
    explicit PreviewMessageEvent(PreviewPost message)
        : QEvent(AppEventType(PreviewMessageOf(message))), post(std::move(message)) {
        MarkEventPosted(this);
    }
    PreviewPost post;
};

// The WM_APP number of an event of ours (which the caller may then read), or 0.
uint32_t AppMessageOf(const QEvent *event);
// Whether a WM_APP number is one of the render thread's (a PreviewMessageEvent).
bool IsPreviewMessage(uint32_t message);
