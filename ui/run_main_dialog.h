// The modal main dialog, for DoUI: makes sure there is a Qt application on this thread (the
// host's, or one made for the call) and runs the dialog. An application made for the call lives
// on for the progress window after OK, until EndDialogApplication.
#pragma once

#include "ui/dialog_run.h"

enum DialogEnd : int { DIALOG_FAILED = 0, DIALOG_OK = 1, DIALOG_CANCEL = 2 };

// DIALOG_FAILED when no display could be opened (the user has been told why).
DialogEnd RunMainDialog(DialogRun &run);
// Ends the Qt application RunMainDialog made, if any (the host's own is left alone).
void EndDialogApplication();
