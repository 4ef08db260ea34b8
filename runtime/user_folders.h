// The per-user folders (Settings, Parameters, Logs) and the product's common data folder.
#pragma once

#include <string>

bool MakeUserDataFolder();
bool UserFoldersAvailable();

const std::string &SettingsFolder();
const std::string &ParametersFolder();  // keeps its trailing separator
const std::string &LogsFolder();
const std::string &ProductCommonDataFolder();

// The machine-wide data root for a module loaded from modulePath: the data folder of the
// installation it belongs to when it lies in that installation's module folder (so a moved
// installation still finds its manual), else the data folder the build was configured for (a
// module in the build folder). Symbolic links are followed first: GIMP loads the module through
// a link in its plug-in folder.
std::string CommonDataRootForModule(const std::string &modulePath);
