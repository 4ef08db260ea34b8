// The two handles the host keeps for us: the 38-byte parameters handle and the 1-byte data
// handle whose byte says whether the next Start shows the dialog.
#pragma once

// Creates whichever handle is missing, locks both, resets the parameters and sets the
// show-dialog byte; errors go to *gResult.
void CreateAndLockHostHandles();
// Locks both existing handles (does nothing when already locked).
void LockHostHandles();
void UnlockHostHandlesAtExit();
bool HostHandlesExist();
