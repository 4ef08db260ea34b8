#include "files/atomic_write.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "files/interrupts.h"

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
mode_t ModeForTarget(int folderFd, const std::string &name)
{
    struct stat info {};
    if (fstatat(folderFd, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

std::string SystemError(const std::string &what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string ResolveSymbolicLinks(const std::string &path)
{
    std::string resolved = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return resolved;
        std::vector<char> text(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = readlink(resolved.c_str(), text.data(), text.size() - 1);
        if (length <= 0) return resolved;
        const std::string link(text.data(), size_t(length));
        resolved = link[0] == '/' ? link : FolderOf(resolved) + "/" + link;
    }
    return resolved;
}

bool CheckWritableTarget(const std::string &path, std::string &reason)
{
    const std::string target = ResolveSymbolicLinks(path);
    const std::string folder = FolderOf(target);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return reason = SystemError("cannot use the folder " + folder), false;
    if (!S_ISDIR(info.st_mode)) return reason = folder + " is not a folder", false;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return reason = SystemError("cannot write into " + folder), false;
    if (NameOf(target).empty()) return reason = "no file name", false;
    // The folder is opened by its path when the result is written: a path the system cannot take
    // is refused now, before the filter runs, not after.
    if (target.size() >= PATH_MAX) return reason = "the path is longer than the system allows", false;
    if (NameOf(target).size() > NAME_MAX) return reason = "the file name is longer than the system allows", false;
    if (stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return reason = "is a folder", false;
        if (!S_ISREG(info.st_mode)) return reason = "is not a regular file", false;
        // Checked on the mode bits, not with access(): root may write anything, and a
        // read-only file is meant to stay as it is.
        if ((info.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)
            return reason = "the existing file is read-only", false;
    }
    return true;
}

namespace {

// Creates `.NAME.XXXXXX` (six random letters) in the open folder, as mkstemp does by path; the
// name stays within the longest one the folder allows.
int CreateTemporaryIn(int folderFd, const std::string &name, std::string &tempName)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const size_t keep = std::min(name.size(), size_t(NAME_MAX) - 8);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = "." + name.substr(0, keep) + ".";
        for (int i = 0; i < 6; ++i) tempName += letters[random() % (sizeof letters - 1)];
        const int fd = openat(folderFd, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool SetModeAndSync(int folderFd, const std::string &name, mode_t mode)
{
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool done = fchmod(fd, mode) == 0 && fsync(fd) == 0;
    return close(fd) == 0 && done;
}

}  // namespace

bool WriteFileAtomically(const std::string &requested,
                         const std::function<bool(const std::string &tempPath, std::string &reason)> &writeContents,
                         std::string &reason)
{
    // A symbolic link keeps pointing where it did: the file it names is the one replaced.
    const std::string target = ResolveSymbolicLinks(requested);
    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);
    // Everything after this goes through the open folder, not its name: a folder renamed or
    // moved while the file is written still gets its temporary removed (or renamed into place),
    // and the length of the folder's path plays no part.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return reason = SystemError("cannot use the folder " + folder), false;
    std::string tempName;
    const int fd = CreateTemporaryIn(folderFd, name, tempName);
    if (fd < 0) {
        reason = SystemError("cannot create a temporary file in " + folder);
        close(folderFd);
        return false;
    }
    close(fd);  // the writer opens the file itself (cfitsio even creates it anew)
    SetLiveTemporary(folderFd, tempName.c_str());
    // The writers (libtiff, libpng, cfitsio) open a path: this one reaches the temporary through
    // the open folder.
    const std::string tempPath = "/proc/self/fd/" + std::to_string(folderFd) + "/" + tempName;

    auto fail = [&](const std::string &why) {
        ClearLiveTemporary();
        unlinkat(folderFd, tempName.c_str(), 0);
        close(folderFd);
        reason = why;
        return false;
    };
    std::string writeReason;
    if (!writeContents(tempPath, writeReason)) return fail(writeReason);
    // The mode is given once the contents are in: a read-only mode would stop the writer.
    if (!SetModeAndSync(folderFd, tempName, ModeForTarget(folderFd, name)))
        return fail(SystemError("cannot flush the file to disk"));
    BeginCommit();
    const bool cancelled = InterruptRequested();
    const bool renamed = !cancelled && renameat(folderFd, tempName.c_str(), folderFd, name.c_str()) == 0;
    const int renameErrno = errno;
    if (renamed) ClearLiveTemporary();
    EndCommit();
    if (cancelled) return fail("cancelled");
    if (!renamed) {
        errno = renameErrno;
        return fail(SystemError("cannot replace the file"));
    }
    // Make the rename itself durable; the new file is complete whether or not this succeeds.
    fsync(folderFd);
    close(folderFd);
    return true;
}

}  // namespace vexolite_files
