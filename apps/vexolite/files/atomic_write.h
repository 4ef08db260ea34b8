// Replacing a file only by a complete new one: the contents go to a temporary file next to the
// target, are flushed to disk and then renamed over the target.
#pragma once

#include <functional>
#include <string>

namespace vexolite_files {

// Calls `writeContents` with the path of a fresh temporary file in the target's folder. When it
// succeeds the temporary is synced and renamed to `target`; on any failure it is removed, an
// existing target is left untouched, and `reason` says what went wrong.
bool WriteFileAtomically(const std::string &target,
                         const std::function<bool(const std::string &tempPath, std::string &reason)> &writeContents,
                         std::string &reason);

}  // namespace vexolite_files
