/*
 * Tests BlendPixel on single samples in the add and screen modes and with an unknown mode. Each
 * test checks the three colour channels and that the destination's alpha and mask stay as they
 * were. Add weights the source by its alpha against the ceiling 0xFFFFFFFE, while screen works on
 * a 0xFFFFFF scale where a source above full intensity sets the amount.
 */
#include <gtest/gtest.h>

#include "effects/blend_pixel.h"
#include "test_support.h"

namespace {

// Alpha and mask default to 0xFFFFFFFE, the full value the tests treat as opaque.
ImageSample Pixel(uint32_t r, uint32_t g, uint32_t b, uint32_t alpha = 0xFFFFFFFE,
                  uint32_t mask = 0xFFFFFFFE) {
    return {r, g, b, alpha, mask};
}

void ExpectColour(const ImageSample &pixel, uint32_t r, uint32_t g, uint32_t b) {
    EXPECT_EQ(pixel.red, r);
    EXPECT_EQ(pixel.green, g);
    EXPECT_EQ(pixel.blue, b);
}

TEST(BlendPixel, AddWeightsTheSourceByItsAlpha) {
    ImageSample destination = Pixel(100, 200, 300, 7, 9);
    // Alpha 0x7FFFFFFF halves the source: red 100 + 500 = 600 and green 200 + 1001 = 1201, while
    // blue adds nothing.
    const ImageSample half = Pixel(1000, 2001, 0, 0x7FFFFFFF);
    BlendPixel(&destination, &half, BLENDMODE_ADD_EFFECT);
    ExpectColour(destination, 600, 1201, 300);  // 2001 / 2 = 1000.5 rounds up
    EXPECT_EQ(destination.alpha, 7u);
    EXPECT_EQ(destination.mask, 9u);

    // At alpha zero the source adds nothing, however large its channels.
    const ImageSample invisible = Pixel(0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0);
    BlendPixel(&destination, &invisible, BLENDMODE_ADD_EFFECT);
    ExpectColour(destination, 600, 1201, 300);
}

TEST(BlendPixel, AddDropsASumThatWouldReachTheCeiling) {
    ImageSample destination = Pixel(0xFFFFFFF0, 0xFFFFFFF0, 10);
    const ImageSample source = Pixel(0xE, 0xD, 5);
    BlendPixel(&destination, &source, BLENDMODE_ADD_EFFECT);
    // Red would reach 0xFFFFFFFE exactly: kept. Green stays below it: added. Blue grows.
    ExpectColour(destination, 0xFFFFFFF0, 0xFFFFFFFD, 15);
}

TEST(BlendPixel, ScreenOfBlackLeavesTheDestination) {
    ImageSample destination = Pixel(0x123456, 0x800000, 0xFFFFFF, 3, 4);
    const ImageSample black = Pixel(0, 0, 0);
    BlendPixel(&destination, &black, BLENDMODE_SCREEN);
    ExpectColour(destination, 0x123456, 0x800000, 0xFFFFFF);
    EXPECT_EQ(destination.alpha, 3u);
    EXPECT_EQ(destination.mask, 4u);
}

TEST(BlendPixel, ScreenAmountIsFullOnlyAboveFullIntensity) {
    struct Case {
        ImageSample source, destination;
        uint32_t r, g, b;
    };
    // In the third case red reaches full intensity and green half of it, and half screened over
    // half gives 1 − 0.5 × 0.5 = 0.75, or 0xBFFFFF. The fourth case has the same channel ratios
    // and gives the same result.
    const Case cases[] = {
        {Pixel(0x1000000, 0, 0), Pixel(0, 0, 0), 0xFFFFFF, 0, 0},
        // Amount 0xFFFFFF00 rather than a full fraction.
        {Pixel(0xFFFFFF, 0, 0), Pixel(0, 0, 0), 0xFFFFFE, 0, 0},
        // Over-range sources screen with their normalised colour at full amount.
        {Pixel(0x2000000, 0x1000000, 0), Pixel(0x800000, 0x800000, 0x800000), 0xFFFFFF,
         0xBFFFFF, 0x800000},
        {Pixel(0x1000000, 0x800000, 0), Pixel(0x800000, 0x800000, 0x800000), 0xFFFFFF, 0xBFFFFF,
         0x800000},
        // A white effect at full amount makes the pixel white.
        {Pixel(0x3000000, 0x3000000, 0x3000000), Pixel(1, 0x400000, 0xFFFFFF), 0xFFFFFF,
         0xFFFFFF, 0xFFFFFF},
    };
    for (const Case &c : cases) {
        ImageSample destination = c.destination;
        // Alpha and mask are set to values no case uses, so a change to either would show.
        destination.alpha = 11;
        destination.mask = 12;
        BlendPixel(&destination, &c.source, BLENDMODE_SCREEN);
        ExpectColour(destination, c.r, c.g, c.b);
        EXPECT_EQ(destination.alpha, 11u);
        EXPECT_EQ(destination.mask, 12u);
    }
}

TEST(BlendPixel, FaintScreenLiftsTowardTheScreen) {
    ImageSample destination = Pixel(0x400000, 0x400000, 0x400000);
    const ImageSample faint = Pixel(0x100000, 0, 0, 0xFFFFFFFE);  // amount 1/16
    BlendPixel(&destination, &faint, BLENDMODE_SCREEN);
    EXPECT_GT(destination.red, 0x400000u);
    EXPECT_LT(destination.red, 0x500000u);
    // The zero channels screen to the destination itself.
    EXPECT_EQ(destination.green, 0x400000u);
    EXPECT_EQ(destination.blue, 0x400000u);
}

TEST(BlendPixel, UnknownModeIsLoggedAndChangesNothing) {
    testing_support::ReportRecorder recorder;
    ImageSample destination = Pixel(1, 2, 3);
    const ImageSample source = Pixel(100, 100, 100);
    // Any mode outside the implemented ones must leave every channel as it was and write the log
    // line.
    BlendPixel(&destination, &source, 0x6D756C74);  // 'mult'
    ExpectColour(destination, 1, 2, 3);
    EXPECT_TRUE(recorder.LogContains("Blending mode not implemented."));
}

}  // namespace
