#include "hostkit/byte_buffer.h"

#include <algorithm>
#include <system_error>

#include <pthread.h>
#include <sched.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hostkit {

void AdviseLargePages(void *data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole large pages inside the buffer can be advised.
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (data && end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

uint8_t *ByteBuffer::Reserve(size_t bytes) {
    if (bytes > capacity_) {
        data_.reset(new uint8_t[bytes]);  // default-initialised: not cleared
        capacity_ = bytes;
        AdviseLargePages(data_.get(), bytes);
    }
    return data_.get();
}

namespace {
constexpr uintptr_t kPopulateChunk = uintptr_t(8) << 20;  // the stop flag is checked between chunks
}  // namespace

void BackgroundPageFaults::Start(void *data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Below this, clearing the pages takes about as long as starting a thread.
    constexpr size_t kWorthAThread = size_t(16) << 20;
    Finish();
    if (!data || bytes < kWorthAThread) return;
    const uintptr_t pageMask = uintptr_t(4095);
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~pageMask;
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    try {
        thread_ = std::thread([this, first, end] {
            // Only spare processor time: the owner's own work is never held up by this thread.
            const sched_param idle{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
            for (uintptr_t at = first; at < end && !stop_.load(std::memory_order_relaxed); at += kPopulateChunk) {
                // Fails harmlessly on systems without the request: the pages then fault in on use.
                if (madvise(reinterpret_cast<void *>(at), std::min(kPopulateChunk, end - at), MADV_POPULATE_WRITE) != 0)
                    break;
            }
        });
    } catch (const std::system_error &) {
        // No thread to spare: the first writes fault the pages in as usual.
    }
#else
    (void)data;
    (void)bytes;
#endif
}

void BackgroundPageFaults::Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    stop_ = false;
}

}  // namespace hostkit
