// The analysis images of float sources already in the analysis space skip the colour conversion,
// decode without a power per value and reduce straight to linear words. The plain paths (every
// conversion run, every value through the accessors) must give the same images up to rounding:
// the same masks, and colour within a hundredth of a percent of full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "color/embedded_profile.h"
#include "color_test_support.h"
#include "detect/analysis_image.h"

namespace {

using color_testing::ColorStateTest;

class AnalysisFloatPathsTest : public ColorStateTest {
protected:
    // Builds the analysis image over rect both ways and compares them value by value.
    void ExpectSameImages(const Image *source, const ImageRect &rect) {
        AnalysisImage fast, reference;
        reference.referencePaths = true;
        ASSERT_TRUE(MakeAnalysisImage(source, rect, &fast, nullptr));
        ASSERT_TRUE(MakeAnalysisImage(source, rect, &reference, nullptr));
        constexpr double kTolerance = 1e-4 * 0xFFFFFF;
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) {
                uint32_t a[3], b[3];
                fast.Color(x, y, a);
                reference.Color(x, y, b);
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(double(a[c]), double(b[c]), kTolerance) << x << "," << y;
                ASSERT_EQ(fast.Mask(x, y), reference.Mask(x, y)) << x << "," << y;
            }
        for (int64_t row = 0; row < fast.height; ++row)
            ASSERT_NEAR(double(fast.RowPeak(row)), double(reference.RowPeak(row)), kTolerance) << row;
        ReleaseAnalysisImage(&fast);
        ReleaseAnalysisImage(&reference);
    }
};

TEST_F(AnalysisFloatPathsTest, FastPathsMatchThePlainOnes) {
    // Gray in its own copy of the working gray profile (as a host without a profile gives it),
    // colour in the working profile itself.
    const Image *gray = PatternImage(IMAGEMODE_GRAY32F, 61, 45, Keep(OpenEmbeddedGrayProfile()), true, 3);
    const Image *rgb = PatternImage(IMAGEMODE_RGB32F, 61, 45, GetWorkingProfile(), true, 4);
    for (const Image *source : {gray, rgb}) {
        SCOPED_TRACE(source->mode);
        const ImageRect &r = source->imageRect;
        ExpectSameImages(source, r);
        ExpectSameImages(source, {r.left, r.top, r.left + 16, r.top + 12});  // reduced by four
        ExpectSameImages(source, {r.left, r.top, r.left + 13, r.top + 10});  // by an uneven factor
    }
}

}  // namespace
