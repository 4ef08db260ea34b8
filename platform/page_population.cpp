#include "platform/page_population.h"

#include <cstdint>
#include <sys/mman.h>

#include "platform/sync.h"

namespace {

// Below this, clearing the pages takes about as long as starting a thread.
constexpr size_t kWorthAThread = size_t(16) << 20;

uint32_t PopulatePages(void *argument) {
#if defined(MADV_POPULATE_WRITE)
    const auto *range = static_cast<const PageRange *>(argument);
    // Fails harmlessly on systems without the request: the pages then fault in on use.
    madvise(range->first, range->bytes, MADV_POPULATE_WRITE);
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
    range_ = {reinterpret_cast<void *>(first), reinterpret_cast<uintptr_t>(data) + bytes - first};
    uint32_t threadId = 0;
    thread_ = platform::StartThread(PopulatePages, &range_, &threadId);
#else
    (void)data;
    (void)bytes;
#endif
}

void BackgroundPageFaults::Finish() {
    if (!thread_) return;
    platform::WaitForSingleObject(platform::AsWaitable(thread_), platform::kInfinite);
    platform::CloseHandle(platform::AsWaitable(thread_));
    thread_ = nullptr;
}
