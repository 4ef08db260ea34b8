// A settings file that cannot be read is the user's work all the same: it is moved into the
// "Damaged" folder beside it, never deleted, so that it can still be looked at or sent in.
#pragma once

#include <string>

inline constexpr const char *kDamagedFolderName = "Damaged";

// Moves `path` into the "Damaged" folder of its own folder (made when missing) under a name no
// file there has yet; returns the new path, or "" when it could not be moved (it then stays).
std::string MoveAsideDamagedFile(const std::string &path);
