/*
 * Defines the run's shared result cell, which starts at no error.
 */
#include "runtime/run_status.h"

namespace run_status_detail {
std::atomic<int16_t> resultCell{0};
}

void UseModuleResultCell() { SetResult(0); }
