#include "image/channel_encoders.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace {

constexpr uint32_t kLargestLinear = 0xFFFFFE;
// A threshold above every valid input: codes no input below full scale reaches.
constexpr uint32_t kUnreached = 0xFFFFFF;

// Relative bucket width 2^-bits: at common gammas a bucket spans at most three codes.
uint32_t BucketBitsFor(uint32_t maxCode) { return maxCode > 255 ? 14 : 8; }

// The first value of the bucket after the one that starts at linear.
uint32_t NextBucketStart(uint32_t linear, uint32_t bits) {
    if (linear < (1u << bits)) return linear + 1;
    const uint32_t exponent = 31u - uint32_t(__builtin_clz(linear));
    return linear + (1u << (exponent - bits));
}

// Smallest linear value in [from, kLargestLinear] whose code reaches q (which some value does).
uint32_t FirstReaching(uint32_t maxCode, float inverseGamma, uint32_t q, uint32_t from) {
    // Bracket from below, growing the step, then bisect.
    uint32_t low = from, step = 1;
    uint32_t high = from;
    while (ChannelEncoder::EncodeByFormula(maxCode, inverseGamma, high) < q) {
        low = high + 1;
        high = (kLargestLinear - high > step) ? high + step : kLargestLinear;
        step *= 2;
    }
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (ChannelEncoder::EncodeByFormula(maxCode, inverseGamma, middle) >= q)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

}  // namespace

uint32_t ChannelEncoder::EncodeByFormula(uint32_t maxCode, float inverseGamma, uint32_t linear) {
    const float fraction = float(linear) * (1.0f / 16777216.0f);
    const float encoded = inverseGamma == 1.0f ? fraction : std::pow(fraction, inverseGamma);
    return uint32_t(float(maxCode) * encoded + 0.5f);
}

ChannelEncoder::ChannelEncoder(uint32_t maxCode, float inverseGamma)
    : bits_(BucketBitsFor(maxCode)), threshold_(maxCode + 4, kUnreached), bucketStart_() {
    const uint32_t reachable = EncodeByFormula(maxCode, inverseGamma, kLargestLinear);
    threshold_[0] = 0;
    for (uint32_t q = 1; q <= maxCode; ++q)
        threshold_[q] = q > reachable ? kUnreached : FirstReaching(maxCode, inverseGamma, q, threshold_[q - 1]);

    // Buckets in rising order of their first value; the codes of those values rise with them.
    const uint32_t buckets = BucketOf(kLargestLinear) + 1;
    bucketStart_.resize(buckets);
    uint32_t code = 0;
    for (uint32_t linear = 0, bucket = 0; bucket < buckets; ++bucket) {
        while (BucketOf(linear) < bucket) linear = NextBucketStart(linear, bits_);
        while (threshold_[code + 1] <= linear) ++code;
        bucketStart_[bucket] = uint16_t(code);
    }
}

const ChannelEncoders *GetChannelEncoders(float inverseGamma) {
    constexpr size_t kCapacity = 32;
    static struct {
        std::mutex mutex;
        std::unique_ptr<ChannelEncoders> entries[kCapacity];
    } cache;
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto &entry : cache.entries) {
        if (entry && entry->inverseGamma == inverseGamma) return entry.get();
        if (!entry) {
            entry.reset(new ChannelEncoders{inverseGamma, ChannelEncoder(255, inverseGamma),
                                            ChannelEncoder(65535, inverseGamma)});
            return entry.get();
        }
    }
    return nullptr;
}
