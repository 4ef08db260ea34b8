// The message sink while the main dialog is open: on the user-interface thread a message box
// owned by the dialog; from any other thread the message is posted to the dialog (WM_APP + 9)
// and shown when the dialog gets to it.
#pragma once

#include <cstdint>

class QEvent;
class QWidget;

using DialogSinkProc = void (*)(void *, const char *, const char *, uint32_t);
// Installs the sink for `dialog`; returns the previous sink and its context.
DialogSinkProc InstallDialogMessageSink(QWidget *dialog, void **previousContext);
// Shows a message posted with WM_APP + 9 (an event whose AppMessageOf is DLGMSG_MESSAGE_BOX).
void ShowPostedMessageBox(QWidget *dialog, const QEvent *event);
