// Distance-indexed caches of the effect falloff values, shared by all threads without a lock.
// Each slot holds its value and the key it was computed for (the effect length, with the top
// bit marking preview-scale flares) in one 64-bit atomic word, so a reader sees either a whole
// pair or a stale one, never one key's value under another key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

template <size_t Size>
class FalloffCache {
public:
    static constexpr size_t kSize = Size;

    // The value stored at index for key; false when the slot belongs to another key.
    bool Read(size_t index, uint32_t key, uint32_t *value) const {
        const uint64_t pair = slots_[index].load(std::memory_order_relaxed);
        if (uint32_t(pair >> 32) != key) return false;
        *value = uint32_t(pair);
        return true;
    }
    void Write(size_t index, uint32_t key, uint32_t value) {
        slots_[index].store(uint64_t(key) << 32 | value, std::memory_order_relaxed);
    }
    // Forgets every pair (keys are never 0, so a cleared slot matches no key).
    void Clear() {
        for (auto &slot : slots_) slot.store(0, std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> slots_[Size]{};
};

// Spike falloff by distance in quarter pixels, keyed by length.
extern FalloffCache<32768> SpikeFalloffCache;
// Soft and ring flare weights by round(distance in pixels x 16), keyed by length (top bit set
// for the preview's reduced scale).
extern FalloffCache<16384> SoftFlareCache;
extern FalloffCache<8192> RingFlareCache;

inline constexpr uint32_t kPreviewCacheKeyBit = 0x80000000u;
