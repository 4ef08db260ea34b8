// TIFF strips compressed and decompressed on every processor: what the writer stores decodes,
// through libtiff's own reader, to the document's rows at every depth, and reads back the same;
// a strip the parallel reader cannot take exactly goes to libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"
#include "temp_environment.h"

namespace {

class TiffStripsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
    std::string PathOf(const std::string &name) const { return folder_.path() + "/" + name; }

    testing_support::TemporaryFolder folder_;
};

// Samples that exercise the predictors: a smooth ramp with noise in the low bits, and for float
// images also negative, huge and not-a-number values.
hostkit::Document SkyDocument(int16_t mode, int colorPlanes, int bytesPerSample, bool alpha, int width, int height)
{
    hostkit::Document doc;
    doc.width = width;
    doc.height = height;
    doc.imageMode = mode;
    doc.colorPlanes = colorPlanes;
    doc.bytesPerSample = bytesPerSample;
    doc.hasTransparency = alpha;
    doc.pixels.resize(doc.rowBytes() * size_t(height));
    uint64_t state = 0x9E3779B97F4A7C15ull + uint64_t(mode);
    const size_t samples = doc.pixels.size() / size_t(bytesPerSample);
    for (size_t i = 0; i < samples; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t noise = uint32_t(state >> 40);
        const double ramp = double(i % size_t(width * doc.planes())) / double(width * doc.planes());
        uint8_t *at = doc.pixels.data() + i * size_t(bytesPerSample);
        if (bytesPerSample == 1) {
            *at = uint8_t(ramp * 200 + (noise & 15));
        } else if (bytesPerSample == 2) {
            const uint16_t v = uint16_t(ramp * 60000 + (noise & 255));
            std::memcpy(at, &v, 2);
        } else {
            const float specials[] = {-1.5f, 3.0e38f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
            const float v = noise % 97 == 0 ? specials[noise % 4] : float(ramp) + float(noise & 1023) * 1e-6f;
            std::memcpy(at, &v, 4);
        }
    }
    return doc;
}

struct StripCase {
    const char *name;
    int16_t mode;
    int colorPlanes;
    int bytesPerSample;
    bool alpha;
    int width, height;
};

// Odd widths, so that rows and strips end on no round number; the 16-bit RGB image holds more
// strips than one batch of the reader and the writer.
const StripCase kStripCases[] = {
    {"Gray8", plugInModeGrayScale, 1, 1, false, 301, 97},
    {"Rgb8Alpha", plugInModeRGBColor, 3, 1, true, 173, 211},
    {"Gray16Alpha", plugInModeGray16, 1, 2, true, 255, 123},
    {"Rgb16ManyBatches", plugInModeRGB48, 3, 2, false, 2999, 1013},
    {"GrayFloat", plugInModeGray32, 1, 4, false, 129, 257},
    {"RgbFloatAlpha", plugInModeRGB96, 3, 4, true, 97, 301},
};

class WrittenStripsTest : public TiffStripsTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(WrittenStripsTest, DecodeWithLibtiffToTheDocumentsRowsAndReadBackTheSame)
{
    const StripCase &c = GetParam();
    const hostkit::Document doc = SkyDocument(c.mode, c.colorPlanes, c.bytesPerSample, c.alpha, c.width, c.height);
    const std::string path = PathOf("sky.tif");
    std::string error;
    ASSERT_TRUE(WriteImageFile(path, doc, error)) << error;

    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t compression = 0, predictor = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(predictor, c.bytesPerSample == 4 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    ASSERT_GT(rowsPerStrip, 0u);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    EXPECT_EQ(strips, (uint32_t(c.height) + rowsPerStrip - 1) / rowsPerStrip);
    std::vector<uint8_t> strip(size_t(TIFFStripSize(tif)));
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t first = s * rowsPerStrip;
        const size_t bytes = size_t(std::min(rowsPerStrip, uint32_t(c.height) - first)) * doc.rowBytes();
        ASSERT_EQ(TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size())), tmsize_t(bytes)) << "strip " << s;
        ASSERT_EQ(std::memcmp(strip.data(), doc.pixels.data() + first * doc.rowBytes(), bytes), 0) << "strip " << s;
    }
    TIFFClose(tif);

    hostkit::Document read;
    ASSERT_TRUE(ReadImageFile(path, read, error)) << error;
    EXPECT_EQ(read.imageMode, doc.imageMode);
    EXPECT_TRUE(read.pixels == doc.pixels) << "pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Depths, WrittenStripsTest, ::testing::ValuesIn(kStripCases),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });

// Some writers fill the last strip up to the full strip height: its stream holds more rows than
// the image has left, which the parallel reader does not take and libtiff does.
TEST_F(TiffStripsTest, LastStripPaddedBeyondTheImageIsRead)
{
    const hostkit::Document doc = SkyDocument(plugInModeRGB48, 3, 2, false, 77, 20);
    const std::string path = PathOf("padded.tif");
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const uint32_t rowsPerStrip = 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(doc.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    std::vector<uint8_t> strip(rowsPerStrip * doc.rowBytes(), 0);
    for (uint32_t s = 0; s * rowsPerStrip < uint32_t(doc.height); ++s) {
        std::fill(strip.begin(), strip.end(), 0);
        const uint32_t rows = std::min(rowsPerStrip, uint32_t(doc.height) - s * rowsPerStrip);
        std::memcpy(strip.data(), doc.pixels.data() + s * rowsPerStrip * doc.rowBytes(), rows * doc.rowBytes());
        ASSERT_GE(TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size())), 0);  // always whole
    }
    TIFFClose(tif);

    hostkit::Document read;
    std::string error;
    ASSERT_TRUE(ReadImageFile(path, read, error)) << error;
    EXPECT_TRUE(read.pixels == doc.pixels) << "pixels differ";
}

}  // namespace
