// The per-user folders (Settings, Parameters, Logs) and the product's common data folder.
#pragma once

#include <string>

bool MakeUserDataFolder();
bool UserFoldersAvailable();

const std::string &SettingsFolder();
const std::string &ParametersFolder();  // keeps its trailing separator
const std::string &LogsFolder();
const std::string &ProductCommonDataFolder();
