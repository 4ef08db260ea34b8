// The suites a host offers through the basic suite: property, error, descriptor registry and
// action descriptor. They act on the active session and its host state.
#pragma once

#include "hostkit/filter_abi.h"

namespace hostkit {

class HostSession;
class HostState;

// The session whose calls are in progress (one at a time).
void SetActiveSession(HostSession *session, HostState *state);
HostSession *ActiveSession();
HostState *ActiveState();

BasicSuite *HostBasicSuite();
void NoteWatchCursorSuspended();
int WatchCursorSuspensionCount();

}  // namespace hostkit
