// Module-wide host cells: the filter record of the current call and the host's result cell.
// The run's own result cell lives in runtime/run_status.h; BeginHostCall and EndHostCall map it
// to the host's *gResult at the boundary.
#pragma once

#include <cstdint>

#include "hostkit/filter_abi.h"
#include "runtime/run_status.h"

extern FilterRecord *gFilterRecord;
extern int16_t *gResult;

// Points gResult at the host's cell and starts the run's result from what the host put there.
void BeginHostCall(int16_t *result);
// Leaves the run's result in the host's cell; returns it.
int16_t EndHostCall();
