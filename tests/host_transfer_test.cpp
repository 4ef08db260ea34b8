// Every sample of the transfer between the host kit and the filter's image, checked pixel by
// pixel against the conversion rules on rows wide enough for the vector paths and their tails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "host/host_image.h"
#include "host/host_progress.h"
#include "host/plugin_globals.h"
#include "hostkit/host_session.h"
#include "hostkit/sample_codec.h"
#include "test_support.h"

namespace {

using hostkit::Document;

struct TransferCase {
    int16_t mode;
    bool transparency;
    bool selection;
};

std::string CaseName(const ::testing::TestParamInfo<TransferCase> &info) {
    return "mode" + std::to_string(info.param.mode) + (info.param.transparency ? "_alpha" : "") +
           (info.param.selection ? "_mask" : "");
}

std::vector<TransferCase> AllCases() {
    std::vector<TransferCase> cases;
    for (int16_t mode : {1, 3, 10, 11, 16, 17})
        for (bool transparency : {false, true}) cases.push_back({mode, transparency, mode == 11});
    return cases;
}

// Document samples as doubles (floats exactly, NaN included), by pixel and plane.
double DocumentSample(const Document &doc, const hostkit::PixelBytes &pixels, size_t pixel, int plane) {
    const uint8_t *at = pixels.data() + (pixel * size_t(doc.planes()) + size_t(plane)) * size_t(doc.bytesPerSample);
    switch (doc.bytesPerSample) {
        case 1: return *at;
        case 2: { uint16_t v; std::memcpy(&v, at, 2); return v; }
        default: { float v; std::memcpy(&v, at, 4); return v; }
    }
}

double ImageSampleAt(const Image &image, int32_t x, int32_t y, int channel) {
    const uint8_t *at = PixelAddress(&image, x, y) + size_t(channel) * image.bytesPerChannel;
    switch (image.bytesPerChannel) {
        case 1: return *at;
        case 2: { uint16_t v; std::memcpy(&v, at, 2); return v; }
        default: { float v; std::memcpy(&v, at, 4); return v; }
    }
}

void SetImageSample(Image &image, int32_t x, int32_t y, int channel, double value) {
    uint8_t *at = PixelAddress(&image, x, y) + size_t(channel) * image.bytesPerChannel;
    switch (image.bytesPerChannel) {
        case 1: *at = uint8_t(value); break;
        case 2: { const uint16_t v = uint16_t(value); std::memcpy(at, &v, 2); break; }
        default: { const float v = float(value); std::memcpy(at, &v, 4); break; }
    }
}

void ExpectSameSample(double expected, double actual, const std::string &where) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << where;
    } else {
        EXPECT_EQ(expected, actual) << where;
        EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << where;  // -0 stays -0
    }
}

// The edge values of each depth at the start of the document, the pattern after them.
Document EdgeValueDocument(const TransferCase &c, int32_t width, int32_t height) {
    Document doc = testing_support::PatternDocument(c.mode, width, height, c.transparency, c.selection, 3);
    if (doc.bytesPerSample == 2) {
        const uint16_t edges[] = {65535, 65534, 32768, 32767, 16384, 16385, 0, 1, 2, 3};
        std::memcpy(doc.pixels.data(), edges, sizeof edges);
    } else if (doc.bytesPerSample == 4) {
        const float edges[] = {-0.25f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 2.5f, -1e30f, 1.0f};
        std::memcpy(doc.pixels.data(), edges, sizeof edges);
    }
    return doc;
}

// What the filter's image holds for a document sample: 16-bit samples cross as 0..32768 and
// come back doubled (32768 as 65535); 8-bit and float samples (negative ones too) unchanged.
double ReadValue(const Document &doc, double sample) {
    if (doc.bytesPerSample == 2) {
        const uint16_t host = hostkit::ToHost16(uint16_t(sample));
        return (host & 0x8000) ? 65535 : 2 * host;
    }
    return sample;
}

// The image channel that carries document plane p (8-bit images are BGRA).
int ChannelOf(const Document &doc, int plane) {
    if (plane >= doc.colorPlanes) return 3;
    return doc.bytesPerSample == 1 ? 2 - plane : plane;
}

// Runs the filter's reader (and whatever the body does with the image) inside a host call.
void WithHostImage(Document &doc, hostkit::HostOptions options, const std::function<void(Image &)> &body) {
    hostkit::HostState state;
    hostkit::HostSession session(state, doc, std::move(options));
    session.RunWithin([&] {
        UseModuleResultCell();
        gFilterRecord = &session.record();
        InitializeImageEditorProgressBar();
        Image image;
        ASSERT_TRUE(ReadHostImage(&image));
        body(image);
        DestroyHostImage(&image);
        ShutdownImageEditorProgressBar();
        gFilterRecord = nullptr;
    });
    session.CommitOutput();
}

class HostTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(HostTransfer, ReadPutsEverySampleInItsChannel) {
    const TransferCase c = GetParam();
    constexpr int32_t kWidth = 37, kHeight = 5;
    Document doc = EdgeValueDocument(c, kWidth, kHeight);
    hostkit::HostOptions options;
    options.tileWidth = 16;  // tiles of several widths, the last one narrow
    options.tileHeight = 3;
    WithHostImage(doc, options, [&](Image &image) {
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const size_t pixel = size_t(y) * kWidth + size_t(x);
                const std::string where = std::to_string(x) + "," + std::to_string(y);
                for (int plane = 0; plane < doc.planes(); ++plane) {
                    const double expected = ReadValue(doc, DocumentSample(doc, doc.pixels, pixel, plane));
                    const bool grayPlane = doc.colorPlanes == 1 && plane == 0;  // fills all three
                    for (int channel = 0; channel < 4; ++channel)
                        if (grayPlane ? channel < 3 : channel == ChannelOf(doc, plane))
                            ExpectSameSample(expected, ImageSampleAt(image, x, y, channel),
                                             where + " channel " + std::to_string(channel));
                }
                if (!doc.hasTransparency) {
                    const double full = doc.bytesPerSample == 1 ? 255 : doc.bytesPerSample == 2 ? 65535 : 1.0;
                    EXPECT_EQ(ImageSampleAt(image, x, y, 3), full) << where;
                }
            }
        // The selection limits the result where the host commits it; the filter reads no mask,
        // so that stars are found as on the whole image.
        EXPECT_EQ(image.maskPlane.data, nullptr);
    });
}

// Writing back: the host gets each channel converted back (65535 as 32768, others halved), and
// keeps its own full-precision sample wherever the filter returned what it was given.
TEST_P(HostTransfer, WriteReturnsEveryChannelAndUnchangedSamplesKeepTheirValue) {
    const TransferCase c = GetParam();
    constexpr int32_t kWidth = 2053, kHeight = 2;  // two write tiles across, 2048 and 5 wide
    Document doc = EdgeValueDocument(c, kWidth, kHeight);
    const hostkit::PixelBytes original = doc.pixels;
    const double changes16[] = {65535, 65534, 32768, 32769, 1, 0, 40000, 12345};
    auto changedValue = [&](size_t pixel, int plane) {
        if (doc.bytesPerSample == 1) return double((pixel * 7 + size_t(plane) * 31) % 256);
        if (doc.bytesPerSample == 2) return changes16[(pixel + size_t(plane)) % 8];
        return double(pixel % 97) / 8.0 - 2.0;
    };
    // Every third pixel keeps what was read; the others get new values in every channel.
    auto changed = [](size_t pixel) { return pixel % 3 != 0; };
    WithHostImage(doc, {}, [&](Image &image) {
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const size_t pixel = size_t(y) * kWidth + size_t(x);
                if (!changed(pixel)) continue;
                for (int plane = 0; plane < doc.planes(); ++plane)
                    SetImageSample(image, x, y, ChannelOf(doc, plane), changedValue(pixel, plane));
            }
        ASSERT_TRUE(WriteHostImage(&image));
    });
    for (size_t pixel = 0; pixel < size_t(kWidth) * kHeight; ++pixel)
        for (int plane = 0; plane < doc.planes(); ++plane) {
            const double before = DocumentSample(doc, original, pixel, plane);
            double expected = ReadValue(doc, before);
            if (doc.bytesPerSample == 2) expected = before;
            if (changed(pixel)) {
                const double value = changedValue(pixel, plane);
                expected = value;
                if (doc.bytesPerSample == 2) {
                    const uint16_t returned = value == 65535 ? 32768 : uint16_t(uint16_t(value) >> 1);
                    expected = hostkit::DecodeFromFilter<uint16_t>(returned, uint16_t(before));
                }
            }
            // A selection blends the filter's result into the document; the cases with a
            // selection only check that unchanged pixels stay unchanged.
            if (c.selection && changed(pixel)) continue;
            ExpectSameSample(expected, DocumentSample(doc, doc.pixels, pixel, plane),
                             "pixel " + std::to_string(pixel) + " plane " + std::to_string(plane));
        }
}

INSTANTIATE_TEST_SUITE_P(AllModes, HostTransfer, ::testing::ValuesIn(AllCases()), CaseName);

// A filter that reads several planes in one request and writes single planes and plane ranges
// of the same rectangle in turn: the host serves the requested planes interleaved, and what
// the filter wrote last wins.
void MixedRequestsFilter(int16_t selector, void *parameterBlock, intptr_t *, int16_t *result) {
    auto *record = static_cast<FilterRecord *>(parameterBlock);
    *result = 0;
    if (selector != kFilterSelectorStart) return;
    const int16_t width = int16_t(record->documentInfo->width), height = int16_t(record->documentInfo->height);
    auto request = [&](int16_t lo, int16_t hi, uint8_t value) {
        record->inRect = {0, 0, 0, 0};
        record->outRect = {0, 0, height, width};
        record->outLoPlane = lo;
        record->outHiPlane = hi;
        if (record->advanceState() != 0) return false;
        for (int16_t y = 0; y < height; ++y)
            std::memset(static_cast<uint8_t *>(record->outData) + y * record->outRowBytes, value,
                        size_t(width) * size_t(hi - lo + 1));
        return true;
    };
    // Input: planes 1..2 interleaved must match the document's bytes.
    record->inRect = {0, 0, height, width};
    record->inLoPlane = 1;
    record->inHiPlane = 2;
    if (record->advanceState() != 0) *result = -1;
    const auto *in = static_cast<const uint8_t *>(record->inData);
    for (int16_t x = 0; x < width; ++x)
        if (in[2 * x] != 10 * x + 1 || in[2 * x + 1] != 10 * x + 2) *result = -2;
    if (*result != 0) return;
    // Output: plane 0 alone, then planes 0..2, then plane 1 alone again.
    if (!request(0, 0, 5) || !request(0, 2, 6) || !request(1, 1, 7)) *result = -3;
    record->outRect = {0, 0, 0, 0};
}

TEST(HostKitPlanes, RangesAndSinglePlanesOfOneRectangleKeepTheirOrder) {
    Document doc = hostkit::MakeDocument(plugInModeRGBColor, 20, 1, false);
    for (int x = 0; x < 20; ++x)
        for (int p = 0; p < 3; ++p) doc.pixels[size_t(3 * x + p)] = uint8_t(10 * x + p);
    hostkit::HostState state;
    hostkit::HostSession session(state, doc);
    ASSERT_EQ(session.Run(MixedRequestsFilter), 0);
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(doc.pixels[size_t(3 * x)], 6) << x;
        EXPECT_EQ(doc.pixels[size_t(3 * x + 1)], 7) << x;
        EXPECT_EQ(doc.pixels[size_t(3 * x + 2)], 6) << x;
    }
}

}  // namespace

// Tiles taller than the rows the filter asks for at once, in a height that is no multiple of
// them: every row is read once into its place, and the image goes back byte-exact in bands of
// rows across two write tiles.
TEST(HostTransferBands, TallTilesCrossWholeInBandsOfRows) {
    for (const bool transparency : {false, true}) {
        const TransferCase c{11, transparency, false};
        constexpr int32_t kWidth = 2053, kHeight = 150;
        Document doc = EdgeValueDocument(c, kWidth, kHeight);
        const hostkit::PixelBytes original = doc.pixels;
        hostkit::HostOptions options;
        options.tileWidth = 1000;
        options.tileHeight = 100;
        WithHostImage(doc, options, [&](Image &image) {
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; x += 7)
                    for (int plane = 0; plane < doc.planes(); ++plane) {
                        const size_t pixel = size_t(y) * kWidth + size_t(x);
                        const double expected = ReadValue(doc, DocumentSample(doc, doc.pixels, pixel, plane));
                        ASSERT_EQ(expected, ImageSampleAt(image, x, y, ChannelOf(doc, plane)))
                            << x << "," << y << " plane " << plane << (transparency ? " with alpha" : "");
                    }
            ASSERT_TRUE(WriteHostImage(&image));
        });
        EXPECT_TRUE(doc.pixels == original) << (transparency ? "with alpha" : "without alpha");
    }
}
