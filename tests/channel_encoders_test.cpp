#include "image/channel_encoders.h"

#include <gtest/gtest.h>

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

}  // namespace
