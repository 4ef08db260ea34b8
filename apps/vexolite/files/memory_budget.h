// The memory a run of the filter needs for an image, estimated from the size a file declares,
// against the memory the machine has available: a file that would need more is refused with a
// message before its pixels are read, rather than left to the kernel's out-of-memory killer.
#pragma once

#include <cstdint>
#include <string>

namespace vexolite_files {

// Bytes of working memory to filter a width x height image of the given layout (colour planes
// 1 or 3, an alpha plane or not, 1, 2 or 4 bytes a sample): the document, the filter's
// four-channel copy, the star analysis's copy (words for float samples) and the effects.
uint64_t EstimatedFilterBytes(uint64_t width, uint64_t height, int colorPlanes, bool transparency,
                              int bytesPerSample);

// Physical memory this process may still take: the system's available memory (MemAvailable),
// lowered by the control group's limit when one is set.
uint64_t AvailableMemoryBytes();

// True when the estimate fits in `available` bytes; otherwise false with `reason` giving both.
bool FitsMemoryBudget(uint64_t width, uint64_t height, int colorPlanes, bool transparency, int bytesPerSample,
                      uint64_t available, std::string &reason);

}  // namespace vexolite_files
