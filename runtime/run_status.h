// The result of the current run: one signed 16-bit cell in the host's convention (the codes of
// hostkit/filter_abi.h: 0 no error, kHostMemFullErr -108 out of memory, ...), shared by every
// thread of the run. The first error wins: a step sets the cell only while it still says no
// error, and every loop stops when it becomes non-zero. host/ copies the host's *gResult in at
// the start of each host call and the cell back out at its end; nothing below host/ sees the
// host's cell.
#pragma once

#include <atomic>
#include <cstdint>

#include "hostkit/filter_abi.h"

namespace run_status_detail {
extern std::atomic<int16_t> resultCell;
}

inline int16_t CurrentResult() { return run_status_detail::resultCell.load(std::memory_order_acquire); }

// Stores an error only while the cell still says no error; returns whether it was stored.
inline bool SetResultIfNoError(int16_t code) {
    int16_t expected = 0;
    return run_status_detail::resultCell.compare_exchange_strong(expected, code, std::memory_order_acq_rel);
}

// Overwrites the cell (used where a step deliberately replaces an earlier result, and by host/
// when a host call begins).
inline void SetResult(int16_t code) { run_status_detail::resultCell.store(code, std::memory_order_release); }

// Clears the cell, for code that runs outside a host call (tests, tools).
void UseModuleResultCell();
