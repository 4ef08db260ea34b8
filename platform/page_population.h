// Faults a fresh buffer's pages in on another thread, so that the system's clearing of new
// pages runs beside the caller's first pass over the buffer instead of inside its writes. The
// contents never change (pages already there stay as they are), so the caller may write the
// buffer meanwhile. The thread runs only on an otherwise idle processor, a chunk at a time, and
// stops at the next chunk once the caller is done with it. Buffers too small for a thread to
// pay off are left alone, and so is everything where the system cannot populate a range or no
// thread can be started.
#pragma once

#include <atomic>
#include <cstddef>

namespace platform {
struct Thread;
}

struct PageRange {
    void *first;
    size_t bytes;
    const std::atomic<bool> *stop;
};

class BackgroundPageFaults {
public:
    BackgroundPageFaults() = default;
    ~BackgroundPageFaults() { Finish(); }
    BackgroundPageFaults(const BackgroundPageFaults &) = delete;
    BackgroundPageFaults &operator=(const BackgroundPageFaults &) = delete;

    // Call right after allocating, before the buffer is first written.
    void Start(void *data, size_t bytes);
    // Stops the thread at its next chunk and waits for it; call before the buffer is freed.
    void Finish();

private:
    std::atomic<bool> stop_{false};
    PageRange range_{nullptr, 0, &stop_};  // the thread's argument
    platform::Thread *thread_ = nullptr;
};
