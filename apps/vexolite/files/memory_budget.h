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

// True when the estimate fits in `available` bytes; otherwise false with `reason` giving both
// (`limited`: the figure is the user's memory limit, not what the machine has).
bool FitsMemoryBudget(uint64_t width, uint64_t height, int colorPlanes, bool transparency, int bytesPerSample,
                      uint64_t available, std::string &reason, bool limited = false);

// The memory one command may take: what the machine has available, lowered by the user's limit.
struct MemoryBudget {
    uint64_t bytes = 0;
    bool limited = false;  // `bytes` is the user's limit
};

// The variable that sets the limit when --memory-limit is not given.
inline constexpr const char *kMemoryLimitVariable = "VEXOLITE_MEMORY_LIMIT";

// A size as the user writes it: whole bytes, or a number with K, M, G or T (powers of 1024,
// "MB", "MiB" and lower case alike), e.g. "512M", "1.5G". False for anything else or for 0.
bool ParseMemorySize(const std::string &text, uint64_t &bytes);
// The budget from --memory-limit's text (empty: not given), else the variable, else the machine.
// False with `error` naming where the unreadable size came from.
bool ResolveMemoryBudget(const std::string &optionText, MemoryBudget &budget, std::string &error);
// "2.0 GB are available" or "the memory limit is 2.0 GB", for refusals.
std::string DescribeBudget(const MemoryBudget &budget);
// "1.3 GB".
std::string MemoryFigure(uint64_t bytes);

}  // namespace vexolite_files
