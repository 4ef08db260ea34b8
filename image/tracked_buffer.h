// Tracked buffers: cache-line aligned memory whose every allocation, growth and release is
// counted in one module-wide usage record, reported to the log at shutdown.
#pragma once

#include <cstdint>

struct TrackedBuffer {
    void *data = nullptr;
    uint64_t size = 0;  // the size last requested, in bytes; 0 when empty
};

// Result codes: 0, or kHostMemFullErr (-108) when memory could not be had.
int16_t ReallocateBuffer(uint64_t size, TrackedBuffer *buffer);
int16_t ReallocateBufferPreserveContents(uint64_t size, TrackedBuffer *buffer);
void DeallocateBuffer(TrackedBuffer *buffer);

// Usage accounting, brought up and down with the runtime.
void InitializeBufferUsage();
void ReportBufferUsage();
void ShutdownBufferUsage();

struct BufferUsage {
    uint64_t currentUsage;
    uint64_t peakUsage;
    uint64_t largestReallocationRequest;
    uint64_t largestExpansionRequest;
    uint64_t numberOfMoves;
    uint64_t largestMove;
    uint64_t totalBytesMoved;
};
BufferUsage GetBufferUsage();
uint64_t GetAllocationGranule();
// Sets the granule (a power of two; a value that is not a multiple of 16 is multiplied by 16).
void SetAllocationGranule(uint64_t cacheLineSize);

// 1234567 -> "1,234,567".
void FormatGroupedNumber(uint64_t value, char *out, unsigned outSize);
