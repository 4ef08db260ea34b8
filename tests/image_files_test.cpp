// Image files of the command-line host (TIFF and PNG through libtiff and libpng) and the
// star-field generator.
#include <gtest/gtest.h>

#include "test_support.h"
#include <lcms2.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"

namespace fs = std::filesystem;

namespace {

// A private folder per test, removed afterwards.
class ImageFilesTest : public ::testing::Test {
protected:
    // Each test gets a new folder under the system temp directory, so FolderEntries sees only what
    // that test made.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vexolite-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    // Owner permissions are restored first, because one test removes write permission from the
    // folder, and remove_all could not delete its entries otherwise.
    void TearDown() override
    {
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
    }
    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }
    // Names are collected into a set, so comparisons ignore directory order and reveal any
    // leftover temporary file by name.
    std::set<std::string> FolderEntries() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path folder_;
};

// Reads the whole file in binary mode. A file that cannot be opened yields an empty vector.
std::vector<uint8_t> FileBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using testing_support::WriteBytes;

using testing_support::TestProfile;

// A document of arbitrary bytes (for float images arbitrary bit patterns, NaNs included), with
// an odd width so that row ends and strip ends do not fall on round numbers.
hostkit::Document TestDocument(int16_t mode, int colorPlanes, int bytesPerSample, bool alpha, int width = 173,
                               int height = 61)
{
    // The fields are set one by one, so each case fixes its colour planes, sample width and alpha
    // exactly. rowBytes() then sizes the buffer from them.
    hostkit::Document doc;
    doc.width = width;
    doc.height = height;
    doc.imageMode = mode;
    doc.colorPlanes = colorPlanes;
    doc.bytesPerSample = bytesPerSample;
    doc.hasTransparency = alpha;
    doc.pixels.resize(doc.rowBytes() * size_t(height));
    // The seed mixes in the mode and the alpha flag, so cases such as Gray8 and Gray8Alpha differ
    // in bytes, yet every run produces the same bytes.
    uint64_t state = 0x1234567u + uint64_t(mode) * 977 + (alpha ? 1 : 0);
    for (uint8_t &byte : doc.pixels) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        byte = uint8_t(state >> 56);
    }
    return doc;
}

// Every field is compared, including the profile. Callers therefore use it only where the profile
// must survive unchanged.
void ExpectSameImage(const hostkit::Document &expected, const hostkit::Document &actual)
{
    EXPECT_EQ(actual.imageMode, expected.imageMode);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.colorPlanes, expected.colorPlanes);
    EXPECT_EQ(actual.hasTransparency, expected.hasTransparency);
    EXPECT_EQ(actual.bytesPerSample, expected.bytesPerSample);
    EXPECT_TRUE(actual.pixels == expected.pixels) << "pixels differ";
    EXPECT_TRUE(actual.iccProfile == expected.iccProfile) << "profiles differ";
}

// ---- Round trips ----

struct RoundTripCase {
    const char *name;
    const char *extension;
    int16_t mode;
    int colorPlanes;
    int bytesPerSample;
    bool alpha;
    // This is passed to the writer in the file details and must come back from the read. It is set
    // only in cases that have alpha.
    bool associatedAlpha;
};

// Extensions are spelled .tif, .tiff, .TIF and .PNG, so the format choice must not depend on the
// letter case. No PNG case is float, because PNG writing refuses 32-bit samples.
const RoundTripCase kRoundTripCases[] = {
    {"TiffGray8", ".tif", plugInModeGrayScale, 1, 1, false, false},
    {"TiffGray8Alpha", ".tif", plugInModeGrayScale, 1, 1, true, false},
    {"TiffRgb8", ".tiff", plugInModeRGBColor, 3, 1, false, false},
    {"TiffRgb8Alpha", ".tif", plugInModeRGBColor, 3, 1, true, false},
    {"TiffGray16", ".tif", plugInModeGray16, 1, 2, false, false},
    {"TiffGray16Alpha", ".tif", plugInModeGray16, 1, 2, true, false},
    {"TiffRgb16", ".tif", plugInModeRGB48, 3, 2, false, false},
    {"TiffRgb16Alpha", ".tif", plugInModeRGB48, 3, 2, true, false},
    {"TiffRgb16AssociatedAlpha", ".tif", plugInModeRGB48, 3, 2, true, true},
    {"TiffGrayFloat", ".tif", plugInModeGray32, 1, 4, false, false},
    {"TiffGrayFloatAlpha", ".tif", plugInModeGray32, 1, 4, true, false},
    {"TiffRgbFloat", ".tif", plugInModeRGB96, 3, 4, false, false},
    {"TiffRgbFloatAssociatedAlpha", ".TIF", plugInModeRGB96, 3, 4, true, true},
    {"PngGray8", ".png", plugInModeGrayScale, 1, 1, false, false},
    {"PngGray8Alpha", ".png", plugInModeGrayScale, 1, 1, true, false},
    {"PngRgb8", ".png", plugInModeRGBColor, 3, 1, false, false},
    {"PngRgba8", ".PNG", plugInModeRGBColor, 3, 1, true, false},
    {"PngGray16", ".png", plugInModeGray16, 1, 2, false, false},
    {"PngGray16Alpha", ".png", plugInModeGray16, 1, 2, true, false},
    {"PngRgb16", ".png", plugInModeRGB48, 3, 2, false, false},
    {"PngRgba16", ".png", plugInModeRGB48, 3, 2, true, false},
};

class RoundTripTest : public ImageFilesTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, ReadWriteReadKeepsPixelsAlphaAndProfile)
{
    const RoundTripCase &c = GetParam();
    hostkit::Document original = TestDocument(c.mode, c.colorPlanes, c.bytesPerSample, c.alpha);
    original.iccProfile = TestProfile(c.colorPlanes == 1);
    ImageFileDetails details;
    // With associated alpha the pixels must still match byte for byte, so the flag changes only
    // what the file declares, not the samples stored.
    details.associatedAlpha = c.associatedAlpha;

    std::string error;
    const std::string first = PathOf(std::string("first") + c.extension);
    ASSERT_TRUE(WriteImageFile(first, original, details, error)) << error;
    hostkit::Document read;
    ImageFileDetails readDetails;
    ASSERT_TRUE(ReadImageFile(first, read, readDetails, error)) << error;
    ExpectSameImage(original, read);
    EXPECT_EQ(readDetails.associatedAlpha, c.associatedAlpha);

    const std::string second = PathOf(std::string("second") + c.extension);
    // The second write takes the details from the read, so the associated-alpha flag travels
    // through them rather than from the case.
    ASSERT_TRUE(WriteImageFile(second, read, readDetails, error)) << error;
    hostkit::Document again;
    ASSERT_TRUE(ReadImageFile(second, again, error)) << error;
    ExpectSameImage(original, again);
    // Exactly the two named files remain. Any temporary from a write would show here as a third
    // name.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"first" + std::string(c.extension), "second" + std::string(c.extension)}));
}

// The case name becomes the test name, so a failure names the format and depth, for example
// AllTypes/RoundTripTest.TiffRgb16Alpha.
INSTANTIATE_TEST_SUITE_P(AllTypes, RoundTripTest, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST_F(ImageFilesTest, SixteenBitSamplesKeepTheirValueAndPngStoresThemBigEndian)
{
    hostkit::Document doc = TestDocument(plugInModeGray16, 1, 2, false, 2, 1);
    // The document holds 16-bit samples in the machine's own byte order, so the values are copied
    // in as native uint16_t.
    const uint16_t samples[2] = {0x0102, 0xFFFE};
    std::memcpy(doc.pixels.data(), samples, sizeof samples);
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("a.png"), doc, error)) << error;
    ASSERT_TRUE(WriteImageFile(PathOf("a.tif"), doc, error)) << error;

    // libpng without transforms hands over the file's own byte order.
    FILE *file = std::fopen(PathOf("a.png").c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    // Without transforms, one row of two 16-bit gray samples is four bytes.
    uint8_t row[4] = {};
    png_read_row(png, row, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    // PNG stores 16-bit samples most significant byte first, so these are the bytes on every host.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{0x01, 0x02, 0xFF, 0xFE}));

    // libtiff hands over native values.
    TIFF *tif = TIFFOpen(PathOf("a.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t read[2] = {};
    // TIFFReadScanline returns 1 on success and hands over samples already in native order,
    // whatever byte order the file uses.
    EXPECT_EQ(TIFFReadScanline(tif, read, 0, 0), 1);
    TIFFClose(tif);
    EXPECT_EQ(read[0], 0x0102);
    EXPECT_EQ(read[1], 0xFFFE);
}

// ---- TIFF layouts other programs write ----

struct ForeignTiffCase {
    const char *name;
    const char *openMode;  // "wb" writes big-endian
    uint16_t planarConfig;
    uint32_t tileSize;     // 0 for strips
    uint16_t compression;
    bool unspecifiedExtraSample;
    // Cases that list no predictor get 0 here through aggregate initialization.
    uint16_t predictor;  // 0: none given; the floating-point one is given to float images only
};

// Writes `doc` with libtiff directly in the layout the case asks for.
void WriteForeignTiff(const std::string &path, const hostkit::Document &doc, const ForeignTiffCase &c)
{
    TIFF *tif = TIFFOpen(path.c_str(), c.openMode);
    ASSERT_NE(tif, nullptr);
    // planes() counts the alpha plane as well, so SamplesPerPixel includes it.
    const int planes = doc.planes();
    const bool separate = c.planarConfig == PLANARCONFIG_SEPARATE;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(doc.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(planes));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(doc.bitDepth()));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, doc.bytesPerSample == 4 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, doc.colorPlanes == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planarConfig);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
    if (c.predictor != 0) {
        // The floating-point predictor is set only for float documents. A case that asks for it
        // gives horizontal prediction to 8- and 16-bit documents.
        const bool floatingPoint = c.predictor == PREDICTOR_FLOATINGPOINT && doc.bytesPerSample == 4;
        TIFFSetField(tif, TIFFTAG_PREDICTOR, floatingPoint ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    }
    if (doc.hasTransparency) {
        // The alpha plane is declared either as unassociated alpha or as an unspecified extra
        // sample. The reader is expected to take both as alpha.
        const uint16_t kind = c.unspecifiedExtraSample ? EXTRASAMPLE_UNSPECIFIED : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    if (!doc.iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(doc.iccProfile.size()), doc.iccProfile.data());
    const size_t sampleBytes = size_t(doc.bytesPerSample);
    // Returns the address of one sample in the interleaved document: ((y·width + x)·planes +
    // plane)·sampleBytes.
    auto sampleAt = [&](uint32_t x, uint32_t y, int plane) {
        return doc.pixels.data() + ((size_t(y) * doc.width + x) * planes + plane) * sampleBytes;
    };
    // One pass over all planes when contiguous, one pass per plane when separate.
    const int passes = separate ? planes : 1;
    const int planesPerPass = separate ? 1 : planes;
    // Strips are written one row per TIFFWriteScanline call; tiles are square blocks of tileSize.
    const uint32_t blockWidth = c.tileSize ? c.tileSize : uint32_t(doc.width);
    const uint32_t blockHeight = c.tileSize ? c.tileSize : 1;
    if (c.tileSize) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tileSize);
    } else {
        // Seven rows per strip makes strip ends fall off round numbers. A height of 37 gives five
        // full strips and a sixth of 2 rows.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(7));
    }
    // The buffer holds one tile or one row for a single pass.
    std::vector<uint8_t> block(size_t(blockWidth) * blockHeight * planesPerPass * sampleBytes);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y0 = 0; y0 < uint32_t(doc.height); y0 += blockHeight) {
            for (uint32_t x0 = 0; x0 < uint32_t(doc.width); x0 += blockWidth) {
                // The buffer is zeroed for each block, so the part of an edge tile past the image
                // is defined. With width 45 and 32-pixel tiles, the second tile column fills only
                // 13 of its 32 columns.
                std::fill(block.begin(), block.end(), 0);
                for (uint32_t y = y0; y < std::min(y0 + blockHeight, uint32_t(doc.height)); ++y)
                    for (uint32_t x = x0; x < std::min(x0 + blockWidth, uint32_t(doc.width)); ++x)
                        for (int p = 0; p < planesPerPass; ++p)
                            std::memcpy(&block[(((y - y0) * blockWidth + (x - x0)) * planesPerPass + p) * sampleBytes],
                                        sampleAt(x, y, separate ? pass : p), sampleBytes);
                // TIFFWriteTile returns a byte count or -1, so it is turned into 1 or 0.
                // TIFFWriteScanline already returns 1 on success.
                const int written = c.tileSize ? int(TIFFWriteTile(tif, block.data(), x0, y0, 0, uint16_t(pass)) > 0)
                                               : TIFFWriteScanline(tif, block.data(), y0, uint16_t(pass));
                ASSERT_EQ(written, 1);
            }
        }
    }
    TIFFClose(tif);
}

const ForeignTiffCase kForeignTiffCases[] = {
    {"SeparatePlanes", "w", PLANARCONFIG_SEPARATE, 0, COMPRESSION_NONE, false},
    {"BigEndianLzw", "wb", PLANARCONFIG_CONTIG, 0, COMPRESSION_LZW, false},
    {"Tiles", "w", PLANARCONFIG_CONTIG, 32, COMPRESSION_ADOBE_DEFLATE, false},
    {"SeparateTilesBigEndian", "wb", PLANARCONFIG_SEPARATE, 16, COMPRESSION_PACKBITS, false},
    {"UnspecifiedExtraSample", "w", PLANARCONFIG_CONTIG, 0, COMPRESSION_NONE, true},
    // Deflate strips, which are decoded on every processor: each predictor, either byte order
    // (libtiff swaps float samples of big-endian files before the floating-point predictor when
    // it writes them, so that one is written little-endian only).
    {"DeflateStripsPredictors", "w", PLANARCONFIG_CONTIG, 0, COMPRESSION_ADOBE_DEFLATE, false, PREDICTOR_FLOATINGPOINT},
    {"DeflateStripsHorizontalPredictor", "w", PLANARCONFIG_CONTIG, 0, COMPRESSION_ADOBE_DEFLATE, false, PREDICTOR_HORIZONTAL},
    {"BigEndianDeflateStripsHorizontalPredictor", "wb", PLANARCONFIG_CONTIG, 0, COMPRESSION_ADOBE_DEFLATE, false,
     PREDICTOR_HORIZONTAL},
    {"BigEndianDeflateStrips", "wb", PLANARCONFIG_CONTIG, 0, COMPRESSION_DEFLATE, false},
};

class ForeignTiffTest : public ImageFilesTest, public ::testing::WithParamInterface<ForeignTiffCase> {};

// Three depths are each written with alpha and a profile in the case's layout. The reader must
// rebuild the same interleaved document, however the file was laid out.
TEST_P(ForeignTiffTest, ReadsTheSamePixelsForEveryDepth)
{
    const struct {
        int16_t mode;
        int colorPlanes;
        int bytesPerSample;
    } kTypes[] = {{plugInModeGrayScale, 1, 1}, {plugInModeRGB48, 3, 2}, {plugInModeRGB96, 3, 4}};
    for (const auto &type : kTypes) {
        // The trace prints the numeric mode value, which is enough to tell the three depths apart.
        SCOPED_TRACE(type.mode);
        hostkit::Document original = TestDocument(type.mode, type.colorPlanes, type.bytesPerSample, true, 45, 37);
        original.iccProfile = TestProfile(false);
        const std::string path = PathOf("foreign.tif");
        WriteForeignTiff(path, original, GetParam());
        hostkit::Document read;
        ImageFileDetails details;
        // The flag starts true so the check below proves the read cleared it. Both the
        // unassociated and the unspecified extra-sample files must report alpha as not associated.
        details.associatedAlpha = true;
        std::string error;
        ASSERT_TRUE(ReadImageFile(path, read, details, error)) << error;
        ExpectSameImage(original, read);
        EXPECT_FALSE(details.associatedAlpha);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForeignTiffTest, ::testing::ValuesIn(kForeignTiffCases),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });

// ---- Refusals ----

void WriteTinyTiff(const std::string &path, uint16_t photometric, uint16_t samples, uint16_t bits,
                   uint16_t sampleFormat = SAMPLEFORMAT_UINT)
{
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(8));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(2));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (photometric == PHOTOMETRIC_PALETTE) {
        // A palette image needs a colour map of 2^bits entries for each of red, green and blue;
        // all zeros is enough here.
        std::vector<uint16_t> map(size_t(1) << bits, 0);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    // RGB with more than three samples needs an ExtraSamples entry for each extra, declared as
    // unassociated alpha.
    if (photometric == PHOTOMETRIC_RGB && samples > 3) {
        const std::vector<uint16_t> kinds(samples - 3, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(kinds.size()), kinds.data());
    }
    // A row holds 8·samples·bits/8 bytes plus one spare. For example, bilevel gives 2 bytes and
    // CMYK 8-bit gives 33.
    std::vector<uint8_t> row(8 * samples * bits / 8 + 1, 0x55);
    // Each of the two rows must write; a failed scanline would leave a file that tests something
    // else.
    for (uint32_t y = 0; y < 2; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    TIFFClose(tif);
}

void WriteTinyPng(const std::string &path, int colorType, int bitDepth)
{
    // Writes an 8×2 PNG of the given colour type and depth. A 16-byte zero row covers every
    // combination used: 8-bit palette needs 8 bytes and 4-bit gray needs 4.
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 8, 2, bitDepth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    // A palette PNG must carry a PLTE chunk before the image data; other colour types get none.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    std::vector<uint8_t> row(16, 0);
    for (int y = 0; y < 2; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A valid file of the kind its extension names, cut to `keep` of its bytes.
void WriteCutFile(const std::string &path, double keep)
{
    // The image is written with WriteImageFile, so the path's extension decides whether the file
    // is TIFF or PNG.
    const hostkit::Document doc = TestDocument(plugInModeRGB48, 3, 2, false, 64, 64);
    std::string error;
    ASSERT_TRUE(WriteImageFile(path, doc, error)) << error;
    std::vector<uint8_t> bytes = FileBytes(path);
    // At least 20 bytes are kept. For a PNG with keep 0.0 that leaves the signature (8), the IHDR
    // length and type (8) and 4 bytes of IHDR data, so the cut falls inside the header.
    bytes.resize(std::max<size_t>(size_t(double(bytes.size()) * keep), 20));
    WriteBytes(path, bytes);
}

// The directory first, half of the pixels lost.
void WriteTiffCutInsideThePixels(const std::string &path) { testing_support::WriteGrayTiffCutInsideThePixels(path, 16, 128); }

// A deflate TIFF of three strips whose middle strip has a run of its stored bytes overwritten.
void WriteTiffWithDamagedStrip(const std::string &path)
{
    // A 400×300 RGB48 image is written by the program's own TIFF writer, whose layout determines
    // what lies at the file's midpoint.
    const hostkit::Document doc = TestDocument(plugInModeRGB48, 3, 2, false, 400, 300);
    std::string error;
    ASSERT_TRUE(WriteImageFile(path, doc, error)) << error;
    std::vector<uint8_t> bytes = FileBytes(path);
    // Sixty-four bytes starting at the file's midpoint are set to 0xFF. The read is expected to
    // notice and report damage.
    std::fill(bytes.begin() + long(bytes.size() / 2), bytes.begin() + long(bytes.size() / 2 + 64), 0xFF);
    WriteBytes(path, bytes);
}

// A valid PNG with one byte of its header changed: with the old checksum (bad CRC), or with the
// checksum made right again (here: a width of 0).
void WritePngWithChangedHeader(const std::string &path, bool fixChecksum)
{
    WriteCutFile(path, 1.0);
    std::vector<uint8_t> bytes = FileBytes(path);
    // IHDR data starts at byte 16. The first four bytes of that data are the width.
    const size_t ihdrData = 8 + 8;  // signature, then length and type of IHDR
    std::fill(bytes.begin() + ihdrData, bytes.begin() + ihdrData + 4, 0);  // width 0
    if (fixChecksum) {
        // A PNG chunk's CRC covers its type and data, so it is computed over 4 + 13 bytes starting
        // at the type field at byte 12.
        const uLong crc = crc32(crc32(0, nullptr, 0), &bytes[ihdrData - 4], 4 + 13);
        // The CRC is stored most significant byte first, right after the 13 data bytes, at byte
        // 29.
        for (int i = 0; i < 4; ++i) bytes[ihdrData + 13 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    }
    WriteBytes(path, bytes);
}

struct RefusalCase {
    const char *name;
    const char *fileName;
    std::function<void(const std::string &path)> make;  // nullptr: the file does not exist
    const char *expected;                                // part of the message after "path: "
};

const RefusalCase kRefusalCases[] = {
    {"CmykTiff", "input.tif", [](const std::string &p) { WriteTinyTiff(p, PHOTOMETRIC_SEPARATED, 4, 8); },
     "CMYK images are not supported"},
    {"LabTiff", "lab.tif", [](const std::string &p) { WriteTinyTiff(p, PHOTOMETRIC_CIELAB, 3, 8); },
     "Lab images are not supported"},
    {"PaletteTiff", "palette.tif", [](const std::string &p) { WriteTinyTiff(p, PHOTOMETRIC_PALETTE, 1, 8); },
     "palette (indexed) images are not supported"},
    {"BilevelTiff", "bilevel.tif", [](const std::string &p) { WriteTinyTiff(p, PHOTOMETRIC_MINISWHITE, 1, 1); },
     "1-bit (bilevel) images are not supported"},
    {"SignedTiff", "signed.tif",
     [](const std::string &p) { WriteTinyTiff(p, PHOTOMETRIC_MINISBLACK, 1, 16, SAMPLEFORMAT_INT); },
     "signed-integer samples are not supported"},
    {"Int32Tiff", "int32.tif", [](const std::string &p) { WriteTinyTiff(p, PHOTOMETRIC_RGB, 3, 32); },
     "32-bit integer samples are not supported"},
    {"TwoExtraSamplesTiff", "extra.tif", [](const std::string &p) { WriteTinyTiff(p, PHOTOMETRIC_RGB, 5, 8); },
     "more than one extra sample is not supported"},
    {"PalettePng", "palette.png", [](const std::string &p) { WriteTinyPng(p, PNG_COLOR_TYPE_PALETTE, 8); },
     "palette (indexed) images are not supported"},
    {"FourBitGrayPng", "gray4.png", [](const std::string &p) { WriteTinyPng(p, PNG_COLOR_TYPE_GRAY, 4); },
     "4-bit gray images are not supported"},
    {"TiffCutInsideThePixels", "cut.tif", WriteTiffCutInsideThePixels, "truncated"},
    {"TiffCutBeforeItsDirectory", "cut.tif", [](const std::string &p) { WriteCutFile(p, 0.5); }, "truncated"},
    {"TiffWithADamagedStrip", "damaged.tif", WriteTiffWithDamagedStrip, "truncated or damaged"},
    {"PngCutInsideThePixels", "cut.png", [](const std::string &p) { WriteCutFile(p, 0.5); }, "truncated"},
    {"PngCutInsideTheHeader", "cut.png", [](const std::string &p) { WriteCutFile(p, 0.0); }, "truncated"},
    {"PngWithBadCrc", "crc.png", [](const std::string &p) { WritePngWithChangedHeader(p, false); }, "CRC error"},
    {"PngOfZeroWidth", "zero.png", [](const std::string &p) { WritePngWithChangedHeader(p, true); }, "width is zero"},
    {"MissingFile", "missing.tif", nullptr, "cannot open the file: No such file or directory"},
    {"EmptyFile", "empty.png", [](const std::string &p) { WriteBytes(p, {}); }, "the file is empty"},
    {"TextFile", "notes.tif", [](const std::string &p) { WriteBytes(p, {'h', 'e', 'l', 'l', 'o', '\n'}); },
     "unknown image format"},
};

class RefusalTest : public ImageFilesTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, FailsWithOneMessageNamingTheFile)
{
    const RefusalCase &c = GetParam();
    const std::string path = PathOf(c.fileName);
    // With no maker function, nothing is created, so the read meets a missing file.
    if (c.make) c.make(path);
    hostkit::Document doc;
    // Width 99 is a marker value: a refused read must leave the document unchanged, and the check
    // at the end sees any partial fill.
    doc.width = 99;
    std::string error;
    // Standard error is captured to prove libtiff and libpng messages go only into the error
    // string, never to the terminal.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadImageFile(path, doc, error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // rfind with position 0 tests whether the message starts with the full path followed by ": ".
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // The message must be a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(doc.width, 99) << "a refused read must leave the document alone";
}

INSTANTIATE_TEST_SUITE_P(BadFiles, RefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST_F(ImageFilesTest, RefusesToWriteWhatTheFormatCannotHold)
{
    std::string error;
    // These cases are refused in turn: an unknown extension, float samples sent to PNG, and a gray
    // document carrying an RGB profile sent to PNG.
    EXPECT_FALSE(WriteImageFile(PathOf("out.bmp"), TestDocument(plugInModeRGBColor, 3, 1, false), error));
    EXPECT_NE(error.find("unknown image file extension"), std::string::npos) << error;
    EXPECT_FALSE(WriteImageFile(PathOf("out.png"), TestDocument(plugInModeRGB96, 3, 4, false), error));
    EXPECT_NE(error.find("cannot be stored as PNG"), std::string::npos) << error;
    hostkit::Document grayWithRgbProfile = TestDocument(plugInModeGrayScale, 1, 1, false);
    grayWithRgbProfile.iccProfile = TestProfile(false);
    EXPECT_FALSE(WriteImageFile(PathOf("gray.png"), grayWithRgbProfile, error));
    EXPECT_NE(error.find("profile"), std::string::npos) << error;
    // Refused writes create nothing, not even a temporary file.
    EXPECT_EQ(FolderEntries(), std::set<std::string>{});
}

// ---- Replacing files ----

const std::vector<uint8_t> kOldContents = {'o', 'l', 'd'};

TEST_F(ImageFilesTest, ReplacesAnExistingFileKeepingItsMode)
{
    const std::string path = PathOf("out.tif");
    WriteBytes(path, kOldContents);
    // A mode other than the default is set so that keeping it can be seen after the file is
    // replaced.
    chmod(path.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(WriteImageFile(path, TestDocument(plugInModeRGB48, 3, 2, false), error)) << error;
    hostkit::Document read;
    EXPECT_TRUE(ReadImageFile(path, read, error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Masking with 07777 keeps the permission bits along with the setuid, setgid and sticky bits,
    // and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The write goes through a temporary that is renamed over the target, so no second name may
    // remain.
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"out.tif"});
}

TEST_F(ImageFilesTest, FailedWritesLeaveTheTargetAndNoTemporary)
{
    const hostkit::Document doc = TestDocument(plugInModeRGB48, 3, 2, false, 300, 200);
    std::string error;

    // The folder does not exist.
    EXPECT_FALSE(WriteImageFile(PathOf("missing/out.tif"), doc, error));
    // The message must name the path it could not write.
    EXPECT_NE(error.find("missing/out.tif: "), std::string::npos) << error;

    // The target is a folder: everything is written and only the final rename fails.
    fs::create_directory(PathOf("taken.png"));
    // The target is a folder, so the final rename fails; the folder must survive and the temporary
    // must be removed.
    EXPECT_FALSE(WriteImageFile(PathOf("taken.png"), doc, error));
    EXPECT_TRUE(fs::is_directory(PathOf("taken.png")));
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"taken.png"});

    // The disk fills up part-way through the pixels (a file size limit, in a child process).
    for (const char *name : {"full.tif", "full.png"}) {
        SCOPED_TRACE(name);
        const std::string target = PathOf(name);
        WriteBytes(target, kOldContents);
        // The size limit is set in a child process so it cannot affect the test process.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // With SIGXFSZ ignored, going past the limit makes the write fail with an error
            // instead of killing the child. That lets the writer's failure path run.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit is 16384 bytes, while the raw pixels alone are 300 × 200 × 6 = 360,000
            // bytes.
            const rlimit limit{16384, 16384};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string childError;
            // The exit code is inverted, so 0 means the write failed as wanted. _exit skips atexit
            // handlers and stdio buffers copied from the parent.
            _exit(WriteImageFile(target, doc, childError) ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write should have failed";
        // The old three bytes must still be there: a failed write may not touch the target.
        EXPECT_EQ(FileBytes(target), kOldContents);
    }
    // Only the three targets remain; neither disk-full write left a temporary file.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"full.png", "full.tif", "taken.png"}));
}

TEST_F(ImageFilesTest, WriteIntoReadOnlyFolderFailsCleanly)
{
    // Root ignores folder permissions, so the refusal could not happen and the test is skipped.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const std::string path = PathOf("out.png");
    WriteBytes(path, kOldContents);
    // With write permission removed from the folder, no temporary can be created next to the
    // target. The message must say so, and the old file must stay as it was.
    fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::string error;
    EXPECT_FALSE(WriteImageFile(path, TestDocument(plugInModeRGBColor, 3, 1, false), error));
    EXPECT_NE(error.find("temporary"), std::string::npos) << error;
    EXPECT_EQ(FileBytes(path), kOldContents);
}

// ---- The star-field generator ----

int RunStarfield(const std::string &arguments)
{
    // The program path is quoted for the shell, and the generator's standard error is thrown away.
    const std::string command = std::string("'") + VEXOLITE_STARFIELD_PATH + "' " + arguments + " 2>/dev/null";
    // On POSIX, std::system returns a wait status. The exit code is taken from it, and -1 is
    // returned when the child did not exit normally.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ImageFilesTest, StarfieldIsDeterministic)
{
    const std::string small = " --width 160 --height 100 --stars 40";
    // Two runs with seed 7 must give identical bytes, and seed 8 must give different bytes.
    ASSERT_EQ(RunStarfield(PathOf("a.tif") + small + " --seed 7"), 0);
    ASSERT_EQ(RunStarfield(PathOf("b.tif") + small + " --seed 7"), 0);
    ASSERT_EQ(RunStarfield(PathOf("c.tif") + small + " --seed 8"), 0);
    EXPECT_EQ(FileBytes(PathOf("a.tif")), FileBytes(PathOf("b.tif")));
    EXPECT_NE(FileBytes(PathOf("a.tif")), FileBytes(PathOf("c.tif")));
}

TEST_F(ImageFilesTest, StarfieldWritesTheRequestedType)
{
    const struct {
        const char *arguments;
        int16_t mode;
    } kCases[] = {{"--depth 8 --gray", plugInModeGrayScale}, {"--depth 8", plugInModeRGBColor},
                  {"--gray", plugInModeGray16}, {"--depth 32", plugInModeRGB96},
                  {"--depth 32 --gray", plugInModeGray32}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.arguments);
        // Each run overwrites s.tif, and reading it back gives the document type the options ask
        // for.
        ASSERT_EQ(RunStarfield(PathOf("s.tif") + " --width 90 --height 50 " + c.arguments), 0);
        hostkit::Document doc;
        std::string error;
        ASSERT_TRUE(ReadImageFile(PathOf("s.tif"), doc, error)) << error;
        EXPECT_EQ(doc.imageMode, c.mode);
        EXPECT_EQ(doc.width, 90);
        EXPECT_EQ(doc.height, 50);
    }
    // An unsupported depth, an unknown option and a missing output path must each end with a
    // nonzero status.
    EXPECT_NE(RunStarfield(PathOf("x.tif") + " --depth 12"), 0);
    EXPECT_NE(RunStarfield(PathOf("x.tif") + " --bogus 1"), 0);
    EXPECT_NE(RunStarfield(""), 0);
    // Asking for help is not a mistake: usage on standard output, success, no file.
    EXPECT_EQ(RunStarfield("--help > " + PathOf("usage.txt")), 0);
    // Even when an output path is given, -h must only print usage; the check below shows h.tif was
    // never created.
    EXPECT_EQ(RunStarfield(PathOf("h.tif") + " -h > /dev/null"), 0);
    const std::vector<uint8_t> usage = FileBytes(PathOf("usage.txt"));
    EXPECT_NE(std::string(usage.begin(), usage.end()).find("usage: vexolite-starfield OUT"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(PathOf("h.tif")));
}

// The bundled sample is what the generator's defaults make (compared by pixels, since another
// zlib may compress the same pixels differently).
TEST_F(ImageFilesTest, BundledSampleMatchesTheGeneratorDefaults)
{
    // No options at all, so every setting is the generator's default.
    ASSERT_EQ(RunStarfield(PathOf("starfield.tif")), 0);
    hostkit::Document generated, bundled;
    std::string error;
    ASSERT_TRUE(ReadImageFile(PathOf("starfield.tif"), generated, error)) << error;
    ASSERT_TRUE(ReadImageFile(std::string(VEXOLITE_SOURCE_DIR) + "/samples/starfield.tif", bundled, error)) << error;
    EXPECT_EQ(generated.imageMode, plugInModeRGB48);
    EXPECT_EQ(generated.width, 1200);
    EXPECT_EQ(generated.height, 800);
    // The comparison covers pixels, mode, size and profile, but not the compressed bytes.
    ExpectSameImage(generated, bundled);
}

}  // namespace
