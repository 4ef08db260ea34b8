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

struct PostedMessage {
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
    auto *message = new PostedMessage{title ? title : "", text ? text : "", flags};
    QCoreApplication::postEvent(dialog, new AppMessageEvent(DLGMSG_MESSAGE_BOX, 0, intptr_t(message)));
}

}  // namespace

DialogSinkProc InstallDialogMessageSink(QWidget *dialog, void **previousContext) {
    return SetMessageSink(DialogSink, dialog, previousContext);
}

void ShowPostedMessageBox(QWidget *dialog, intptr_t lParam) {
    auto *message = reinterpret_cast<PostedMessage *>(lParam);
    if (!message) return;
    // Through the current sink, so that a sink installed later (tests) sees it too.
    ShowUserMessage(message->title.c_str(), message->text.c_str(), message->flags);
    (void)dialog;
    delete message;
}
