/*
 * A process-wide atomic count of live render threads, raised at start and lowered at end.
 */
#include "preview/render_thread_count.h"

#include <atomic>

namespace {
std::atomic<int32_t> gRunningRenderThreads{0};
}

void RenderThreadStarted() { gRunningRenderThreads.fetch_add(1); }
void RenderThreadEnded() { gRunningRenderThreads.fetch_sub(1); }
int32_t RunningRenderThreads() { return gRunningRenderThreads.load(); }
