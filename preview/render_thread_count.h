// How many render threads are alive in the process: a thread abandoned after the shut-down
// time-out is counted until it has released its context and ended.
#pragma once

#include <cstdint>

void RenderThreadStarted();
void RenderThreadEnded();
int32_t RunningRenderThreads();
