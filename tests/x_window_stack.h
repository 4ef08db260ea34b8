// Stacking order of top-level windows on the X server of DISPLAY, for the tests that check
// which window came to the front (Xlib stays out of the test files).
#pragma once

#include <vector>

namespace testing_support {

// The root's mapped children, bottom to top.
std::vector<unsigned long> TopLevelStack();
// Maps a plain window over the whole screen and returns it (0 on failure); ended by CloseCover.
unsigned long OpenCoverWindow();
void CloseCoverWindow();

}  // namespace testing_support
