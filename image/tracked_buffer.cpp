// Tracked buffers: granule-aligned memory, with every allocation, growth and release counted in
// one usage record that the runtime writes to the log at shutdown.
#include "image/tracked_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/debug_report.h"
#include "runtime/run_status.h"

namespace {

// This granule is in force until SetAllocationGranule runs, and it is also the fallback when the
// cache line size cannot be read.
constexpr uint64_t kDefaultGranule = 64;

// The module's record of its buffers. Only the counters are shared between threads;
// descriptors belong to one thread at a time.
struct BufferAccounting {
    // usageSection guards only usage. granule and usageInitialized are atomics and are read
    // without it.
    std::mutex usageSection;
    BufferUsage usage{};
    std::atomic<uint64_t> granule{kDefaultGranule};
    // Makes InitializeBufferUsage act once per runtime start; ShutdownBufferUsage clears it again.
    std::atomic<bool> usageInitialized{false};
};

BufferAccounting gBuffers;

// The rounded size, or false when rounding would overflow.
bool RoundToGranule(uint64_t size, uint64_t *rounded) {
    uint64_t granule = gBuffers.granule.load(std::memory_order_relaxed);
    // The mask only works because the granule is a power of two. With granule 64 and size 100,
    // below is 36, cleared is 64 and the result is 128; size 128 stays 128.
    uint64_t below = size & (granule - 1);
    if (below == 0) {
        *rounded = size;
        return true;
    }
    uint64_t cleared = size - below;
    // Rounding up would pass UINT64_MAX, so the caller treats the size as unallocatable.
    if (cleared > UINT64_MAX - granule) return false;
    *rounded = cleared + granule;
    return true;
}

// Rounded size of what a descriptor holds (its size always rounded once successfully).
uint64_t HeldBytes(const TrackedBuffer *buffer) {
    uint64_t rounded = 0;
    // The result is ignored because any size stored in a descriptor has already been rounded once
    // without overflow.
    RoundToGranule(buffer->size, &rounded);
    return rounded;
}

void *AllocateAligned(uint64_t roundedSize) {
    void *memory = nullptr;
    // posix_memalign needs a power-of-two alignment that is a multiple of sizeof(void *); the
    // granule is used both as the alignment and as the unit the size is rounded to.
    if (posix_memalign(&memory, gBuffers.granule.load(std::memory_order_relaxed), roundedSize) != 0)
        return nullptr;
    return memory;
}

// Under the lock: apply a change of held bytes and let the peak follow upward.
void ChangeCurrentUsageLocked(uint64_t added, uint64_t removed) {
    // Both lines run under usageSection, so the peak is compared against the same total that was
    // just written.
    gBuffers.usage.currentUsage = gBuffers.usage.currentUsage + added - removed;
    gBuffers.usage.peakUsage = std::max(gBuffers.usage.peakUsage, gBuffers.usage.currentUsage);
}

struct GroupedNumber {
    char text[32];
    explicit GroupedNumber(uint64_t value) { FormatGroupedNumber(value, text, sizeof text); }
};

void ReportAllocationFailure(const char *function, uint64_t requested, uint64_t previous) {
    // GetBufferUsage locks usageSection, and std::mutex is not recursive. Every caller therefore
    // calls this only after its own locked block has closed.
    BufferUsage usage = GetBufferUsage();
    REPORT_DEBUG(kTitleUnexpected,
                 "%s Allocation Failed: Requested = %s Bytes, Previous Size = %s Bytes, "
                 "Current Usage = %s Bytes, Peak Usage = %s Bytes",
                 function, GroupedNumber(requested).text, GroupedNumber(previous).text,
                 GroupedNumber(usage.currentUsage).text, GroupedNumber(usage.peakUsage).text);
}

}  // namespace

void FormatGroupedNumber(uint64_t value, char *out, unsigned outSize) {
    if (out == nullptr || outSize == 0) return;
    char digits[24];
    int count =
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    char grouped[32];
    int length = 0;
    for (int i = 0; i < count; ++i) {
        // A comma goes before each digit that has a multiple of three digits after it. For
        // "1234567" (7 digits), commas go before indices 1 and 4, giving "1,234,567". Twenty
        // digits and six commas fit in 32 bytes.
        if (i > 0 && (count - i) % 3 == 0) grouped[length++] = ',';
        grouped[length++] = digits[i];
    }
    grouped[length] = '\0';
    // snprintf truncates to outSize and always terminates the string.
    std::snprintf(out, outSize, "%s", grouped);
}

uint64_t GetAllocationGranule() {
    return gBuffers.granule.load(std::memory_order_relaxed);
}

void SetAllocationGranule(uint64_t cacheLineSize) {
    if (cacheLineSize == 0) cacheLineSize = kDefaultGranule;
    // 64 stays 64, while 8 becomes 128.
    if (cacheLineSize % 16 != 0) cacheLineSize *= 16;
    gBuffers.granule.store(cacheLineSize, std::memory_order_relaxed);
}

void InitializeBufferUsage() {
    // exchange lets only the first caller since the last shutdown set the granule. sysconf may
    // return 0 or -1 when the line size is unknown, so the default is used in that case.
    if (gBuffers.usageInitialized.exchange(true)) return;
    long lineSize = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    SetAllocationGranule(lineSize > 0 ? static_cast<uint64_t>(lineSize) : kDefaultGranule);
}

void ShutdownBufferUsage() {
    ReportBufferUsage();
    // The counters survive; the next runtime start sets the granule again.
    gBuffers.usageInitialized.store(false);
}

BufferUsage GetBufferUsage() {
    std::lock_guard lock(gBuffers.usageSection);
    return gBuffers.usage;
}

void ReportBufferUsage() {
    BufferUsage usage = GetBufferUsage();
    REPORT_TRACE(
        "ReportBufferUsage():\n\n\tCurrent Usage = %s Bytes, Peak Usage = %s Bytes\n"
        "\tLargest Reallocation Request = %s Bytes, Largest Expansion Request = %s "
        "Bytes\n\tNumber Of Memory Moves Required =  %s, Largest Move Required =  %s "
        "Bytes, Total Number Of Bytes Moved = %s\n\n",
        GroupedNumber(usage.currentUsage).text, GroupedNumber(usage.peakUsage).text,
        GroupedNumber(usage.largestReallocationRequest).text,
        GroupedNumber(usage.largestExpansionRequest).text, GroupedNumber(usage.numberOfMoves).text,
        GroupedNumber(usage.largestMove).text, GroupedNumber(usage.totalBytesMoved).text);
}

// Contents are discarded: the old block is freed before the new one is sought. On failure the
// descriptor is left empty and usage has already dropped by the old held bytes. A size of 0
// succeeds with null data.
int16_t ReallocateBuffer(uint64_t size, TrackedBuffer *buffer) {
    uint64_t oldHeld = HeldBytes(buffer);
    uint64_t previousSize = buffer->size;
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->size = 0;

    uint64_t newHeld = 0;
    void *memory = nullptr;
    bool roundable = RoundToGranule(size, &newHeld);
    if (roundable && newHeld > 0) memory = AllocateAligned(newHeld);
    // Success means the size rounded, and either a block was obtained or none was needed.
    bool success = roundable && (memory != nullptr || newHeld == 0);
    {
        std::lock_guard lock(gBuffers.usageSection);
        ChangeCurrentUsageLocked(success ? newHeld : 0, oldHeld);
    }
    if (!success) {
        ReportAllocationFailure("ReallocateBuffer()", size, previousSize);
        return kHostMemFullErr;
    }
    buffer->data = memory;
    buffer->size = size;
    return 0;
}

int16_t ReallocateBufferPreserveContents(uint64_t size, TrackedBuffer *buffer) {
    // An unchanged size returns without touching the counters.
    if (size == buffer->size) return 0;
    uint64_t oldHeld = HeldBytes(buffer);

    if (size == 0) {
        std::free(buffer->data);
        {
            std::lock_guard lock(gBuffers.usageSection);
            ChangeCurrentUsageLocked(0, oldHeld);
        }
        buffer->data = nullptr;
        buffer->size = 0;
        return 0;
    }

    uint64_t newHeld = 0;
    void *memory = nullptr;
    // If rounding overflows, memory stays null and the request is reported as a failure. In that
    // case the old block and its count are left untouched.
    if (RoundToGranule(size, &newHeld)) {
        // Same number of granules: the block already holds the new size.
        memory = (newHeld == oldHeld && buffer->data != nullptr) ? buffer->data
                                                                 : AllocateAligned(newHeld);
    }
    if (memory == nullptr) {
        ReportAllocationFailure("ReallocateBufferPreserveContents()", size, buffer->size);
        return kHostMemFullErr;
    }

    bool moved = buffer->data != nullptr && memory != buffer->data;
    // Copies the smaller of the two rounded sizes; both blocks are allocated at least that large.
    uint64_t bytesMoved = moved ? std::min(oldHeld, newHeld) : 0;
    if (moved) {
        std::memcpy(memory, buffer->data, bytesMoved);
        std::free(buffer->data);
    }
    {
        std::lock_guard lock(gBuffers.usageSection);
        if (moved) {
            ++gBuffers.usage.numberOfMoves;
            gBuffers.usage.totalBytesMoved += bytesMoved;
            gBuffers.usage.largestMove = std::max(gBuffers.usage.largestMove, bytesMoved);
        }
        // Counts the rounded request even when the block was reused without a move.
        gBuffers.usage.largestReallocationRequest =
            std::max(gBuffers.usage.largestReallocationRequest, newHeld);
        if (newHeld > oldHeld)
            gBuffers.usage.largestExpansionRequest =
                std::max(gBuffers.usage.largestExpansionRequest, newHeld - oldHeld);
        ChangeCurrentUsageLocked(newHeld, oldHeld);
    }
    buffer->data = memory;
    buffer->size = size;
    return 0;
}

void DeallocateBuffer(TrackedBuffer *buffer) {
    if (buffer == nullptr) {
        REPORT_DEBUG("Debug:  Unexepected error.",
                     "NULL buffer descriptor pointer received in DeallocateBuffer()");
        return;
    }
    // An empty descriptor holds no counted bytes, so there is nothing to subtract.
    if (buffer->size == 0) return;
    uint64_t held = HeldBytes(buffer);
    std::free(buffer->data);
    {
        std::lock_guard lock(gBuffers.usageSection);
        ChangeCurrentUsageLocked(0, held);
    }
    buffer->data = nullptr;
    buffer->size = 0;
}
