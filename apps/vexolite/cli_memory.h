// The memory budget of one command: --memory-limit SIZE (or VEXOLITE_MEMORY_LIMIT) against what
// the machine has, handed to every image read so that a file too large is refused from its
// header, before its pixels are read.
#pragma once

#include <string>

#include "files/image_files.h"
#include "files/memory_budget.h"
#include "hostkit/host_session.h"

#define MEMORY_LIMIT_OPTION_HELP                                                                    \
    "  --memory-limit SIZE  refuse images that would need more memory than SIZE (e.g. 2G,\n"       \
    "                     512M); default: the memory available, or $VEXOLITE_MEMORY_LIMIT\n"

// The budget from the option's text; kExitOk, or kExitUsage after printing why the size is
// unreadable.
int ResolveCommandBudget(const std::string &optionText, vexolite_files::MemoryBudget &budget);

// What the command's reads accept: the module's side limit and `reserved` bytes less than the
// budget (memory the command takes beside the image, such as a preview's frame).
ImageReadLimits CommandReadLimits(const hostkit::FilterModule &module, const vexolite_files::MemoryBudget &budget,
                                  uint64_t reserved = 0);
