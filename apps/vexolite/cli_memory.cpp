/*
 * Turns --memory-limit text into a budget, printing why it failed as a usage error. It also builds
 * each command's read limits from the module's side limit and the budget, less a reserve.
 */
#include "cli_memory.h"

#include "cli_common.h"

int ResolveCommandBudget(const std::string &optionText, vexolite_files::MemoryBudget &budget) {
    std::string error;
    if (!vexolite_files::ResolveMemoryBudget(optionText, budget, error)) return PrintError(error), kExitUsage;
    return kExitOk;
}

ImageReadLimits CommandReadLimits(const hostkit::FilterModule &module, const vexolite_files::MemoryBudget &budget,
                                  uint64_t reserved) {
    ImageReadLimits limits;
    limits.maxSide = hostkit::ModuleSideLimit(module);
    // A reserve at or above the budget leaves 0 bytes rather than wrapping around to a huge
    // unsigned value.
    limits.availableMemory = budget.bytes > reserved ? budget.bytes - reserved : 0;
    limits.memoryLimited = budget.limited;
    return limits;
}
