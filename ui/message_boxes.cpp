#include "ui/message_boxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <string>

#include "runtime/debug_report.h"
#include "runtime/message_sink.h"
#include "ui/dialog_events.h"

namespace {

// A message from another thread, with its texts: freed with the event, shown or not.
struct MessageBoxEvent : QEvent {
    MessageBoxEvent(const char *boxTitle, const char *boxText, uint32_t boxFlags)
        : QEvent(AppEventType(DLGMSG_MESSAGE_BOX)),
          title(boxTitle ? boxTitle : ""),
          text(boxText ? boxText : ""),
          flags(boxFlags) {
        MarkEventPosted(this);
    }
    std::string title, text;
    uint32_t flags;
};

void ShowBox(QWidget *parent, const char *title, const char *text, uint32_t flags) {
    QMessageBox box(parent);
    // A window does not take its owner's palette by itself: the box wears the dialog's scheme.
    if (parent) box.setPalette(parent->window()->palette());
    box.setWindowTitle(QString::fromUtf8(title));
    box.setText(QString::fromUtf8(text).trimmed());
    box.setIcon((flags & 0xF0) == MB_ICONERROR_FLAG ? QMessageBox::Critical
                : (flags & 0xF0) == MB_ICONWARNING_FLAG ? QMessageBox::Warning
                                                          : QMessageBox::Information);
    box.exec();
}

void DialogSink(void *context, const char *title, const char *text, uint32_t flags) {
    auto *dialog = static_cast<QWidget *>(context);
    if (QThread::currentThread() == dialog->thread()) return ShowBox(dialog, title, text, flags);
    QCoreApplication::postEvent(dialog, new MessageBoxEvent(title, text, flags));
}

}  // namespace

DialogSinkProc InstallDialogMessageSink(QWidget *dialog, void **previousContext) {
    return SetMessageSink(DialogSink, dialog, previousContext);
}

void ShowPostedMessageBox(QWidget *dialog, const QEvent *event) {
    const auto *message = static_cast<const MessageBoxEvent *>(event);
    // Through the current sink, so that a sink installed later (tests) sees it too.
    ShowUserMessage(message->title.c_str(), message->text.c_str(), message->flags);
    (void)dialog;
}
