// Handles the host hands out: growable blocks of memory, locked while the filter uses them.
#pragma once

#include <cstdint>
#include <vector>

#include "hostkit/filter_abi.h"

struct HostHandleRecord {
    std::vector<uint64_t> storage;  // 8-byte aligned
    int32_t size = 0;
    int lockCount = 0;
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(storage.data()); }
};

namespace hostkit {

HandleProcs *HostHandleProcs();
HostHandle NewHostHandle(int32_t size);
void DisposeHostHandle(HostHandle handle);
HostHandle HandleFromBytes(const std::vector<uint8_t> &bytes);

}  // namespace hostkit
