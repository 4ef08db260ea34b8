/*
 * Backs the handle callbacks offered to filters with HostHandleRecord blocks whose bytes live in a
 * vector of 64-bit words, so each block is 8-byte aligned and zero-filled when created or grown.
 * HostHandleProcs hands out one static table pairing creation and disposal with the size, lock and
 * unlock callbacks. A lock count on each block refuses resizing while it is above zero.
 */
#include "hostkit/host_handles.h"

#include <cstring>
#include <new>

namespace hostkit {
namespace {

HostError SetHandleSize(HostHandle handle, int32_t newSize) {
    if (!handle || newSize < 0) return kHostParamErr;
    if (handle->lockCount > 0) return kHostMemFullErr;  // locked blocks don't move
    // Storage is counted in whole 8-byte words, so size 10 keeps (10+7)/8 = 2 words (16 bytes);
    // earlier bytes stay and new words are zeroed.
    handle->storage.resize((size_t(newSize) + 7) / 8, 0);
    handle->size = newSize;
    return kHostNoErr;
}

int32_t GetHandleSize(HostHandle handle) { return handle ? handle->size : 0; }

void *LockHandle(HostHandle handle, bool) {
    if (!handle) return nullptr;
    ++handle->lockCount;
    return handle->bytes();
}

void UnlockHandle(HostHandle handle) {
    if (handle && handle->lockCount > 0) --handle->lockCount;
}

}  // namespace

HostHandle NewHostHandle(int32_t size) {
    if (size < 0) return nullptr;
    auto *handle = new (std::nothrow) HostHandleRecord;
    if (!handle) return nullptr;
    handle->storage.assign((size_t(size) + 7) / 8, 0);
    handle->size = size;
    return handle;
}

void DisposeHostHandle(HostHandle handle) { delete handle; }

HostHandle HandleFromBytes(const std::vector<uint8_t> &bytes) {
    HostHandle handle = NewHostHandle(int32_t(bytes.size()));
    if (handle && !bytes.empty()) std::memcpy(handle->bytes(), bytes.data(), bytes.size());
    return handle;
}

HandleProcs *HostHandleProcs() {
    static HandleProcs procs = {1, 6, NewHostHandle, DisposeHostHandle, GetHandleSize,
                                SetHandleSize, LockHandle, UnlockHandle};
    return &procs;
}

}  // namespace hostkit
