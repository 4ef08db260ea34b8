// Scratch memory for the session's plane buffers: grows without clearing (every byte handed to
// the filter is written before it is read), and large buffers ask the system for large pages,
// so that their first touch costs a fraction of faulting them in page by page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

}  // namespace hostkit
