#include "files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace vexolite_files {

namespace {

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process umask, read without changing it (umask() itself would race with other threads).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            std::string value;
            status >> value;
            return mode_t(std::strtoul(value.c_str(), nullptr, 8));
        }
    }
    return 022;
}

// The new file keeps the mode of the file it replaces; a new name gets the usual 0666 & ~umask,
// not the 0600 that mkstemp gives.
mode_t ModeForTarget(const std::string &target)
{
    struct stat info {};
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

std::string SystemError(const std::string &what) { return what + ": " + std::strerror(errno); }

bool SyncFile(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

}  // namespace

bool WriteFileAtomically(const std::string &target,
                         const std::function<bool(const std::string &tempPath, std::string &reason)> &writeContents,
                         std::string &reason)
{
    const std::string folder = FolderOf(target);
    std::string pattern = folder + "/." + NameOf(target) + ".XXXXXX";
    std::vector<char> tempName(pattern.begin(), pattern.end());
    tempName.push_back('\0');
    const int fd = mkstemp(tempName.data());
    if (fd < 0) {
        reason = SystemError("cannot create a temporary file in " + folder);
        return false;
    }
    const std::string tempPath(tempName.data());
    const bool prepared = fchmod(fd, ModeForTarget(target)) == 0;
    close(fd);

    auto fail = [&](const std::string &why) {
        unlink(tempPath.c_str());
        reason = why;
        return false;
    };
    if (!prepared) return fail(SystemError("cannot set the mode of " + tempPath));
    std::string writeReason;
    if (!writeContents(tempPath, writeReason)) return fail(writeReason);
    if (!SyncFile(tempPath)) return fail(SystemError("cannot flush " + tempPath + " to disk"));
    if (rename(tempPath.c_str(), target.c_str()) != 0) return fail(SystemError("cannot replace the file"));

    // Make the rename itself durable; the new file is complete whether or not this succeeds.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

}  // namespace vexolite_files
