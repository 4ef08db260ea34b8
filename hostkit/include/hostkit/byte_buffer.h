// Scratch memory for the session's plane buffers: grows without clearing (every byte handed to
// the filter is written before it is read), and large buffers ask the system for large pages,
// so that their first touch costs a fraction of faulting them in page by page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <thread>

namespace hostkit {

// Call before the memory is first written; only advice.
void AdviseLargePages(void *data, size_t bytes);

class ByteBuffer {
public:
    // At least `bytes` bytes; earlier contents are not kept when it grows.
    uint8_t *Reserve(size_t bytes);
    uint8_t *data() { return data_.get(); }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_ = 0;
};

// Faults a fresh buffer's pages in on another thread, so that the system's clearing of new
// pages runs beside the caller's work instead of inside its first writes to the buffer. The
// contents never change (pages already there stay as they are), so the buffer may be written
// meanwhile. The thread runs only on an otherwise idle processor, a chunk at a time, and stops
// at the next chunk once the owner is done with it. Buffers too small for a thread to pay off
// are left alone, and so is everything where the system cannot populate a range.
class BackgroundPageFaults {
public:
    BackgroundPageFaults() = default;
    ~BackgroundPageFaults() { Finish(); }
    BackgroundPageFaults(const BackgroundPageFaults &) = delete;
    BackgroundPageFaults &operator=(const BackgroundPageFaults &) = delete;

    // Call right after allocating, before the memory is first written.
    void Start(void *data, size_t bytes);
    // Stops the thread at its next chunk and waits for it; call before the buffer changes hands
    // or is freed.
    void Finish();

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace hostkit
