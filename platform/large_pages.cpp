/*
 * Gives large-page advice only once NoteImageMemoryReleased has set a flag, which is never
 * cleared. Relaxed ordering is enough because a missed or late flag only skips a hint.
 */
#include "platform/large_pages.h"

#include <atomic>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
std::atomic<bool> imageMemoryReleased{false};
}

void NoteImageMemoryReleased() { imageMemoryReleased.store(true, std::memory_order_relaxed); }

void AdviseLargePages(void *data, uint64_t bytes) {
    if (!imageMemoryReleased.load(std::memory_order_relaxed)) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole large pages inside the buffer can be advised.
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    // Start rounds up and end rounds down to 2 MiB: data at 16 MiB + 4 KiB with 8 MiB advises 18
    // to 24 MiB.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (data && end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
