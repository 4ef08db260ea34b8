#include "image/channel_encoders.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every linear value below full scale must encode exactly as the power formula does, for the
// gammas the filter meets (its working space, common document gammas, linear).
TEST(ChannelEncoders, EqualThePowerFormulaForEveryInput) {
    for (const float gamma : {2.2f, 1.8f, 1.0f}) {
        const float inverse = float(1.0 / double(gamma));
        const ChannelEncoders *encoders = GetChannelEncoders(inverse);
        ASSERT_NE(encoders, nullptr);
        EXPECT_EQ(encoders, GetChannelEncoders(inverse)) << "built once per gamma";
        for (const uint32_t maxCode : {255u, 65535u}) {
            const ChannelEncoder &encoder = maxCode == 255 ? encoders->encode8 : encoders->encode16;
            uint64_t mismatches = 0;
            uint32_t first = 0;
            for (uint32_t linear = 0; linear <= 0xFFFFFE; ++linear) {
                if (encoder.Encode(linear) != ChannelEncoder::EncodeByFormula(maxCode, inverse, linear)) {
                    if (mismatches++ == 0) first = linear;
                }
            }
            EXPECT_EQ(mismatches, 0u) << "gamma " << gamma << ", max " << maxCode << ", first at " << first;
        }
    }
}

// Searching up from a stored code gives Encode's code whatever the hint: the code itself, codes
// just below, far below, above the value (then Encode decides), and the top code.
TEST(ChannelEncoders, SearchUpFromAStoredCodeEqualsEncode) {
    for (const float gamma : {2.2f, 1.0f}) {
        const ChannelEncoders *encoders = GetChannelEncoders(float(1.0 / double(gamma)));
        ASSERT_NE(encoders, nullptr);
        for (const ChannelEncoder *encoder : {&encoders->encode8, &encoders->encode16}) {
            const uint32_t top = encoder->Encode(0xFFFFFE);
            uint64_t mismatches = 0;
            for (uint32_t linear = 0; linear <= 0xFFFFFE; linear += 97) {
                const uint32_t code = encoder->Encode(linear);
                for (const int64_t offset : {0, -1, -3, -4, -5, -1000, 1, 7}) {
                    const int64_t from = std::clamp<int64_t>(int64_t(code) + offset, 0, top);
                    mismatches += encoder->EncodeUpFrom(linear, uint32_t(from)) != code;
                }
            }
            mismatches += encoder->EncodeUpFrom(0xFFFFFE, top) != top;
            EXPECT_EQ(mismatches, 0u) << "gamma " << gamma << ", top code " << top;
        }
    }
}

}  // namespace
