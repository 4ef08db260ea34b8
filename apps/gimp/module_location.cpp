/*
 * Tries three places in order: the environment variable, the file beside the running program, and
 * the install folder. Only the file beside the program is checked for existence; the other two are
 * returned as they are.
 */
#include "module_location.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string LocateFilterModule() {
    if (const char *requested = std::getenv("VEXOLITE_MODULE"); requested && requested[0])
        return requested;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path beside = self.parent_path() / "VexolitePro3.so";
    if (!error && fs::exists(beside, error)) return beside.string();
    return (fs::path(VEXOLITE_INSTALL_MODULE_FOLDER) / "VexolitePro3.so").string();
}
