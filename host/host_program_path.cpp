/*
 * Returns the host's executable path: the filter record's path when one is given, else the running
 * program's link under /proc.
 */
#include "host/host_program_path.h"

#include <unistd.h>

#include "host/plugin_globals.h"

std::string HostProgramPath() {
    if (gFilterRecord && gFilterRecord->hostProgramPath) return gFilterRecord->hostProgramPath;
    char path[4096];
    // readlink does not terminate the string, so its returned length sizes the result; failure
    // yields an empty string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

bool HostProgramPathContains(std::string_view part) {
    return HostProgramPath().find(part) != std::string::npos;
}
