/*
 * Saves and loads the 52-byte UISettings record as a raw image of the struct. ReadUISettings and
 * WriteUISettings build the path from SettingsFolder() and call the file-level functions. A read
 * replaces the caller's record only when the whole record arrived and its version passed
 * CheckParameterVersion against kDefaultUISettings.
 */
#include "params/ui_settings.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "params/parameter_operations.h"
#include "runtime/debug_report.h"
#include "runtime/user_folders.h"

// The struct is copied to and from the file byte for byte, so the file's byte order is the host's.
// This assertion stops any build where that would differ.
static_assert(std::endian::native == std::endian::little, "UISettings.bin is little-endian");

bool ReadUISettingsFile(const std::string &path, UISettings &settings) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (errno == ENOENT)
            REPORT_DEBUG(kTitleWarning, "UI settings file '%s' does not yet exist. \n\n", path.c_str());
        else
            REPORT_DEBUG(kTitleWarning, "fopen() failed to open file '%s' : %s", path.c_str(),
                         std::strerror(errno));
        return false;
    }
    UISettings read;
    const size_t count = std::fread(&read, 1, sizeof read, file);
    const bool failed = std::ferror(file) != 0;
    // errno is saved before fclose, which may overwrite it.
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        REPORT_DEBUG(kTitleWarning, "fread() failed to read file '%s' : '%s'", path.c_str(),
                     std::strerror(readErrno));
        return false;
    }
    // A short file, for example one of 40 bytes, fails here quietly with no report.
    if (count != sizeof read || !CheckParameterVersion(read.version, kDefaultUISettings.version))
        return false;
    settings = read;
    return true;
}

bool WriteUISettingsFile(const std::string &path, const UISettings &settings) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        REPORT_DEBUG(kTitleWarning, "_tfopen() failed with FilePath = '%s'  and  errno = '%d'",
                     path.c_str(), errno);
        return false;
    }
    const bool written = std::fwrite(&settings, 1, sizeof settings, file) == sizeof settings;
    // fclose flushes buffered data and can fail on its own, so success needs both a clean close
    // and the full fwrite count.
    return std::fclose(file) == 0 && written;
}

namespace {

std::string UISettingsPath() {
    std::string path = SettingsFolder();
    // A trailing slash is added only when missing, so "a/" and "a" both give "a/UISettings.bin".
    if (!path.empty() && path.back() != '/') path += '/';
    return path + kUISettingsFileName;
}

}  // namespace

bool ReadUISettings(UISettings &settings) {
    return UserFoldersAvailable() && ReadUISettingsFile(UISettingsPath(), settings);
}

bool WriteUISettings(const UISettings &settings) {
    return UserFoldersAvailable() && WriteUISettingsFile(UISettingsPath(), settings);
}
