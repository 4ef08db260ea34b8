/*
 * Defines the three shared falloff caches, each starting with every slot zero.
 */
#include "effects/falloff_caches.h"

static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "a cache slot must be read and written as one unit");

FalloffCache<32768> SpikeFalloffCache;
FalloffCache<16384> SoftFlareCache;
FalloffCache<8192> RingFlareCache;
