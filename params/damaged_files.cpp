/*
 * Moves an unreadable settings file into a "Damaged" subfolder of its own folder. The subfolder is
 * made first, then a free name is picked in it, and then the file is renamed into it. The function
 * returns the new path, or an empty string if the move failed.
 */
#include "params/damaged_files.h"

#include <filesystem>

#include "runtime/debug_report.h"

namespace {

namespace fs = std::filesystem;

// "Name.vxs", else "Name 2.vxs", "Name 3.vxs"...: an older damaged file is never replaced.
fs::path FreeNameIn(const fs::path &folder, const fs::path &file) {
    fs::path candidate = folder / file.filename();
    std::error_code error;
    // The plain file name is tried first, then "Name 2.vxs" and so on up to "Name 9999.vxs". A
    // failed existence check counts as a free name, because exists returns false on error.
    for (int n = 2; fs::exists(candidate, error) && n < 10000; ++n)
        candidate = folder / (file.stem().string() + " " + std::to_string(n) + file.extension().string());
    return candidate;
}

}  // namespace

std::string MoveAsideDamagedFile(const std::string &path) {
    const fs::path file(path);
    const fs::path folder = file.parent_path() / kDamagedFolderName;
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path target = FreeNameIn(folder, file);
    if (!error) fs::rename(file, target, error);
    if (error) {
        REPORT_DEBUG(kTitleWarning, "The damaged settings file '%s' could not be moved to '%s' (%s); it was left in place.",
                     path.c_str(), folder.c_str(), error.message().c_str());
        return {};
    }
    return target.string();
}
