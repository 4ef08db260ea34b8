// Finding a top-level window of any process on the X server by its title, and bringing it to
// the front (kept apart from Qt: Xlib's macros clash with it).
#pragma once

#include <string>
#include <vector>

// The X window identifiers of the mapped top-level windows whose title ends with `title`.
std::vector<unsigned long> FindWindowsByTitle(const std::string &title);
// Raises and activates the first such window; false when there is none (or no X server).
bool BringWindowToFront(const std::string &title);
