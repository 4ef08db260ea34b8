// "LastSavedParameters.vxs" in the user's Settings folder: the settings of the previous run.
#pragma once

// Reads the file and applies it to the current set; false when there is none usable or the
// user data folders are not available.
bool ReadLastSavedParameters();
// Writes a snapshot of the current set.
void WriteLastSavedParameters();
