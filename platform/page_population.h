// Faults a fresh buffer's pages in on another thread, so that the system's clearing of new
// pages runs beside the caller's first pass over the buffer instead of inside its writes. The
// contents never change (pages already there stay as they are), so the caller may write the
// buffer meanwhile. Buffers too small for a thread to pay off are left alone, and so is
// everything where the system cannot populate a range or no thread can be started.
#pragma once

#include <cstddef>

namespace platform {
struct Thread;
}

struct PageRange {
    void *first;
    size_t bytes;
};

class BackgroundPageFaults {
public:
    BackgroundPageFaults() = default;
    ~BackgroundPageFaults() { Finish(); }
    BackgroundPageFaults(const BackgroundPageFaults &) = delete;
    BackgroundPageFaults &operator=(const BackgroundPageFaults &) = delete;

    // Call right after allocating, before the buffer is first written.
    void Start(void *data, size_t bytes);
    // Waits for the thread; call before the buffer is freed.
    void Finish();

private:
    PageRange range_{nullptr, 0};  // the thread's argument
    platform::Thread *thread_ = nullptr;
};
