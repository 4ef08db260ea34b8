#include "hostkit/byte_buffer.h"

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

}  // namespace hostkit
