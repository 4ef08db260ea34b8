// Encoding linear light into 8- and 16-bit gamma-encoded channels without a power per sample.
//
// The writers define a channel as trunc(maxCode x (linear / 2^24)^(1/gamma) + 0.5) in single
// precision. That function rises monotonically with linear, so it is fully described by the
// smallest linear value that reaches each code; an encoder keeps those thresholds and finds a
// code by a bucket look-up and a short search. The result equals the formula for every input.
#pragma once

#include <cstdint>
#include <vector>

class ChannelEncoder {
public:
    // maxCode 255 or 65535; inverseGamma as the image keeps it.
    ChannelEncoder(uint32_t maxCode, float inverseGamma);

    // linear at most 0xFFFFFE (larger values are full scale and handled by the caller).
    uint32_t Encode(uint32_t linear) const {
        // Buckets are narrow enough in relative terms that one spans at most three codes at
        // gammas from about 1.4 up; the loop only runs for flatter or steeper curves.
        // The three steps compare against neighbouring thresholds independently (one cache
        // line, no chain of dependent loads).
        uint32_t code = bucketStart_[BucketOf(linear)];
        const uint32_t *next = &threshold_[code + 1];
        const uint32_t steps =
            uint32_t(next[0] <= linear) + uint32_t(next[1] <= linear) + uint32_t(next[2] <= linear);
        code += steps;
        if (steps == 3)
            while (threshold_[code + 1] <= linear) ++code;
        return code;
    }

    // The formula itself, in single precision as the writers have always computed it.
    static uint32_t EncodeByFormula(uint32_t maxCode, float inverseGamma, uint32_t linear);

private:
    // Values below 2^bits are their own bucket; above, a bucket is 2^-bits of its power of two.
    uint32_t BucketOf(uint32_t linear) const {
        if (linear < (1u << bits_)) return linear;
        const uint32_t exponent = 31u - uint32_t(__builtin_clz(linear));
        const uint32_t shift = exponent - bits_;
        return ((shift + 1) << bits_) + ((linear >> shift) & ((1u << bits_) - 1));
    }

    uint32_t bits_;
    // threshold_[q]: smallest linear value encoding to q or more; above the largest code it is
    // padded with values no input reaches.
    std::vector<uint32_t> threshold_;
    std::vector<uint16_t> bucketStart_;  // code of each bucket's first linear value
};

struct ChannelEncoders {
    float inverseGamma;
    ChannelEncoder encode8;
    ChannelEncoder encode16;
};

// The encoders for one inverse gamma, built on first use and kept while the module is loaded;
// null when the cache is full (the writers then compute the power).
const ChannelEncoders *GetChannelEncoders(float inverseGamma);
