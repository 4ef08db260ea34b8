// The options dialog outside any host: a Qt application made for the call when there is none.
#pragma once

#include <cstdint>

// false when no display could be opened (reported).
bool RunOptionsDialogAlone();
