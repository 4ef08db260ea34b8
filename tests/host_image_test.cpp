// Reading the host's image into memory: sample conversion and channel placement.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/filter_run.h"
#include "host/host_image.h"
#include "host/plugin_globals.h"
#include "hostkit/host_session.h"
#include "test_support.h"

namespace {

using hostkit::Document;

// Reads the document with the filter's reader and hands the resulting image to a check.
template <typename Check>
void ReadThroughHost(Document &doc, Check check) {
    hostkit::HostState state;
    hostkit::HostSession session(state, doc);
    session.RunWithin([&] {
        UseModuleResultCell();
        gFilterRecord = &session.record();
        Image image;
        ASSERT_TRUE(ReadHostImage(&image));
        check(image);
        DestroyHostImage(&image);
    });
}

uint16_t Channel16(const Image &image, int x, int y, int channel) {
    uint16_t value;
    std::memcpy(&value, PixelAddress(&image, x, y) + channel * 2, 2);
    return value;
}

TEST(HostImageRead, SixteenBitHostRangeIsDoubledWith32768AsFull) {
    // Document 65535 travels as 32768 and reads as 65535; 32768 travels as 16384, reads 32768.
    Document doc = hostkit::MakeDocument(11, 2, 1, false);
    const uint16_t samples[6] = {65535, 32768, 0, 1, 2, 65534};
    std::memcpy(doc.pixels.data(), samples, sizeof samples);
    ReadThroughHost(doc, [](const Image &image) {
        EXPECT_EQ(Channel16(image, 0, 0, 0), 65535);
        EXPECT_EQ(Channel16(image, 0, 0, 1), 32768);
        EXPECT_EQ(Channel16(image, 0, 0, 2), 0);
        EXPECT_EQ(Channel16(image, 0, 0, 3), 65535);  // no transparency: opaque
    });
}

TEST(HostImageRead, EightBitRgbLandsInBgraWithTransparencyInChannelThree) {
    Document doc = hostkit::MakeDocument(3, 1, 1, true);
    doc.pixels = {10, 20, 30, 40};
    ReadThroughHost(doc, [](const Image &image) {
        const uint8_t *pixel = PixelAddress(&image, 0, 0);
        EXPECT_EQ(pixel[0], 30);
        EXPECT_EQ(pixel[1], 20);
        EXPECT_EQ(pixel[2], 10);
        EXPECT_EQ(pixel[3], 40);
    });
}

TEST(HostImageRead, GrayPlaneFillsAllColourChannels) {
    Document doc = hostkit::MakeDocument(17, 1, 1, false);
    const float gray = 0.5f;
    std::memcpy(doc.pixels.data(), &gray, 4);
    ReadThroughHost(doc, [](const Image &image) {
        const float *pixel = reinterpret_cast<const float *>(PixelAddress(&image, 0, 0));
        EXPECT_EQ(pixel[0], 0.5f);
        EXPECT_EQ(pixel[1], 0.5f);
        EXPECT_EQ(pixel[2], 0.5f);
        EXPECT_EQ(pixel[3], 1.0f);
    });
}

// The run record made from the image read takes its diagonal as the reach of effects.
TEST(HostImageRead, MaximumExtentIsTheDiagonal) {
    Document doc = hostkit::MakeDocument(1, 30, 40, false);
    ReadThroughHost(doc, [](const Image &image) {
        Image read = image;  // the record only
        EXPECT_EQ(MakeFilterRun(&read, kDefaultSettings).maximumExtent, 51);
    });
}

}  // namespace
