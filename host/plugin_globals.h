// Module-wide host cells: the filter record of the current call and the host's result cell.
#pragma once

#include <atomic>
#include <cstdint>

#include "hostkit/filter_abi.h"

extern FilterRecord *gFilterRecord;
extern int16_t *gResult;

// The result cell is shared by every thread: the first error wins and later ones are dropped.
inline int16_t CurrentResult() {
    return std::atomic_ref<int16_t>(*gResult).load(std::memory_order_acquire);
}

// Stores an error only while the cell still says no error; returns whether it was stored.
inline bool SetResultIfNoError(int16_t code) {
    int16_t expected = 0;
    return std::atomic_ref<int16_t>(*gResult).compare_exchange_strong(expected, code,
                                                                       std::memory_order_acq_rel);
}

// Overwrites the cell (used where a step deliberately replaces an earlier result).
inline void SetResult(int16_t code) {
    std::atomic_ref<int16_t>(*gResult).store(code, std::memory_order_release);
}

// Points gResult at a cell of the module's own, for code that runs outside a host call (tests,
// tools). PluginMain points it at the host's cell on every call.
void UseModuleResultCell();
