/*
 * Sizes, zero-fills and describes the four-byte-per-pixel memory of a bitmap context, and frees it
 * again.
 */
#include <cstring>

#include "gl/opengl_context.h"

bool CreateContextBitmap(int32_t width, int32_t height, ContextBitmap *bitmap) {
    if (width <= 0 || height <= 0) return false;
    // Computed in 64-bit arithmetic, so 640 by 480 needs 1,228,800 bytes; the buffer is
    // reallocated only when that size changes.
    const uint64_t size = uint64_t(width) * uint64_t(height) * 4;
    if (bitmap->bits.size != size && ReallocateBuffer(size, &bitmap->bits) != 0) return false;
    std::memset(bitmap->bits.data, 0, size);
    bitmap->header = ContextBitmapHeader{};
    bitmap->header.width = width;
    bitmap->header.height = height;
    return true;
}

void DestroyContextBitmap(ContextBitmap *bitmap) {
    DeallocateBuffer(&bitmap->bits);
    bitmap->header = ContextBitmapHeader{};
}
