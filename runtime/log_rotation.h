// Rotation of the debug log files at every opening: VexolitePro3_00.log is the current log,
// _01 the previous one, up to _09; the oldest is deleted.
#pragma once

#include <string>

inline constexpr const char *kDebugLogName = "VexolitePro3";
inline constexpr const char *kDebugLogExtension = "log";

// Moves the logs of the Logs folder up by one and gives the name of the new log (_00); false
// with an empty name when a file could not be deleted or renamed, or there is no folder.
bool GetDebugLogFolder(std::string *logFileName);
