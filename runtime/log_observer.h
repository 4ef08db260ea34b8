// A hook that sees every formatted log line, whether or not a log file is open. Tests use it
// to check what was reported; the module itself never installs one.
#pragma once

#include <string_view>

using LogObserverProc = void (*)(void *context, std::string_view line);

void SetLogObserver(LogObserverProc observer, void *context);
void NotifyLogObserver(std::string_view line);
