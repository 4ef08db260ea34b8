/*
 * Builds the last-saved path from the Settings folder, and skips both reading and writing when the
 * user folders are not available. Writing also needs a bound current set.
 */
#include "params/last_saved_parameters.h"

#include <string>

#include "params/current_parameters.h"
#include "params/parameter_files.h"
#include "params/parameter_operations.h"
#include "runtime/user_folders.h"

namespace {

std::string LastSavedParametersPath() {
    std::string path = SettingsFolder();
    // If the Settings folder is empty, the path is just the bare file name.
    if (!path.empty() && path.back() != '/') path += '/';
    return path + kLastSavedParametersFileName;
}

}  // namespace

bool ReadLastSavedParameters() {
    if (!UserFoldersAvailable()) return false;
    return ReadLastSavedParametersFile(LastSavedParametersPath());
}

void WriteLastSavedParameters() {
    const ParameterSet *current = CurrentParameters();
    if (!UserFoldersAvailable() || !current) return;
    WriteLastSavedParametersFile(LastSavedParametersPath(), SnapshotOf(*current));
}
