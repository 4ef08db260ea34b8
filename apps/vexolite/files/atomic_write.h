// Replacing a file only by a complete new one: the contents go to a temporary file next to the
// target, are flushed to disk and then renamed over the target.
#pragma once

#include <functional>
#include <string>

namespace vexolite_files {

// Where a write to `path` would go: the end of its chain of symbolic links.
std::string ResolveSymbolicLinks(const std::string &path);

// Whether `path` can be replaced: its folder exists and is writable, and it is not a folder, a
// special file or a read-only file. Checked before work whose result would go there.
bool CheckWritableTarget(const std::string &path, std::string &reason);

// Calls `writeContents` with the path of a fresh temporary file in the target's folder. When it
// succeeds the temporary is synced and renamed to `target`; on any failure it is removed, an
// existing target is left untouched, and `reason` says what went wrong. A symbolic link is
// followed: its target is replaced and the link stays. A stop requested by a signal (see
// interrupts.h) before the rename leaves the target untouched and gives the reason "cancelled".
bool WriteFileAtomically(const std::string &target,
                         const std::function<bool(const std::string &tempPath, std::string &reason)> &writeContents,
                         std::string &reason);

}  // namespace vexolite_files
