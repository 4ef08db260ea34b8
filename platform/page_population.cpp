#include "platform/page_population.h"

#include <algorithm>
#include <cstdint>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include "platform/sync.h"

namespace {

// Below this, clearing the pages takes about as long as starting a thread.
constexpr size_t kWorthAThread = size_t(16) << 20;

constexpr uintptr_t kChunk = uintptr_t(8) << 20;  // the stop flag is checked between chunks

uint32_t PopulatePages(void *argument) {
#if defined(MADV_POPULATE_WRITE)
    const auto *range = static_cast<const PageRange *>(argument);
    // Only spare processor time: the caller's own work is never held up by this thread.
    const sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    const uintptr_t first = reinterpret_cast<uintptr_t>(range->first), end = first + range->bytes;
    for (uintptr_t at = first; at < end && !range->stop->load(std::memory_order_relaxed); at += kChunk) {
        // Fails harmlessly on systems without the request: the pages then fault in on use.
        if (madvise(reinterpret_cast<void *>(at), std::min(kChunk, end - at), MADV_POPULATE_WRITE) != 0) break;
    }
#else
    (void)argument;
#endif
    return 0;
}

}  // namespace

void BackgroundPageFaults::Start(void *data, size_t bytes) {
    Finish();
#if defined(MADV_POPULATE_WRITE)
    if (!data || bytes < kWorthAThread) return;
    const uintptr_t pageMask = 4095;
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~pageMask;
    range_ = {reinterpret_cast<void *>(first), reinterpret_cast<uintptr_t>(data) + bytes - first, &stop_};
    uint32_t threadId = 0;
    thread_ = platform::StartThread(PopulatePages, &range_, &threadId);
#else
    (void)data;
    (void)bytes;
#endif
}

void BackgroundPageFaults::Finish() {
    if (!thread_) return;
    stop_ = true;
    platform::WaitForSingleObject(platform::AsWaitable(thread_), platform::kInfinite);
    platform::CloseHandle(platform::AsWaitable(thread_));
    thread_ = nullptr;
    stop_ = false;
}
