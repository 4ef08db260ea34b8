// Large buffers that are filled right after they are allocated fault in page by page; large
// pages make that first touch several times cheaper, but only once the process has memory of
// that size to give back: in a process's first run the system would have to assemble them, which
// costs more than it saves (a one-shot `vexolite apply` is such a run). So the advice is given
// from the second filter run of a process on. Only advice: without large pages nothing changes.
#pragma once

#include <cstdint>

// Call before the buffer is first written; does nothing before NoteImageMemoryReleased.
void AdviseLargePages(void *data, uint64_t bytes);

// Called when a filter run has released its image: later runs may ask for large pages.
void NoteImageMemoryReleased();
