// Large buffers that are filled right after they are allocated fault in page by page; asking
// the system for large pages first makes the first touch of a 100 MB image several times
// cheaper. Only advice: where the system has no large pages nothing changes.
#pragma once

#include <cstdint>

// Call before the buffer is first written.
void AdviseLargePages(void *data, uint64_t bytes);
