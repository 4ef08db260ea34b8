// Ctrl+C, SIGTERM and SIGHUP while files are written. The first such signal only records a
// request to stop, which the filter takes as its abort answer and a file write takes as a reason
// not to rename its temporary over the target; a second one ends the process at once, after
// removing the temporary file being written. Nothing happens until the handlers are installed.
#pragma once

namespace vexolite_files {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP and clears an earlier request. A signal
// the process inherited as ignored (nohup, a background job) is left ignored.
void InstallInterruptHandlers();
// Whether a stop was requested since the handlers were installed.
bool InterruptRequested();
// Asks for a stop as a first signal does (a window's Cancel).
void RequestInterrupt();

// The temporary file being written, removed by a second signal: `name` inside the open folder
// `folderFd`. One at a time; the name is copied.
void SetLiveTemporary(int folderFd, const char *name);
void ClearLiveTemporary();

// Between these two calls a second signal is held back, so that a rename is either done or not
// done when the process ends; EndCommit delivers a signal that came meanwhile.
void BeginCommit();
void EndCommit();

}  // namespace vexolite_files
