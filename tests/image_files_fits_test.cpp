// FITS and JPEG image files: round trips, the files other programs write, damaged files.
#include <fitsio.h>
#include <gtest/gtest.h>

#include "test_support.h"
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"

namespace fs = std::filesystem;

namespace {

class FitsJpegFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable string
        // whose data() is passed. A null return fails SetUp, and the test body does not run.
        std::string pattern = (fs::temp_directory_path() / "vexolite-fits-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }
    // Only direct entries are counted. After a refused write the count must be 0. After round
    // trips it must be exactly the files the test named, which shows that no temporary file is
    // left behind.
    size_t EntryCount() const { return size_t(std::distance(fs::directory_iterator(folder_), fs::directory_iterator())); }

    fs::path folder_;
};

// Reads the whole file in binary mode. A file that cannot be opened yields an empty vector,
// because the failed stream gives no characters.
std::vector<uint8_t> FileBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using testing_support::WriteBytes;

// Arbitrary bytes (for floats arbitrary bit patterns, NaNs included).
hostkit::Document RandomDocument(int16_t mode, int32_t width = 37, int32_t height = 23)
{
    // The pixel bytes are overwritten below, so the document's own initial contents do not matter.
    hostkit::Document doc = hostkit::MakeDocument(mode, width, height, false);
    // The seed depends on the mode, so each mode gets its own bytes, and every run produces the
    // same bytes.
    uint64_t state = 0xC0FFEEu + uint64_t(mode);
    for (uint8_t &byte : doc.pixels) {
        // This is a 64-bit linear congruential step. Only the top 8 bits are kept, because the low
        // bits of a power-of-two-modulus generator repeat with short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        byte = uint8_t(state >> 56);
    }
    return doc;
}

// A night sky JPEG can hold well: a smooth gradient with a few soft stars.
hostkit::Document SkyDocument(int16_t mode, int32_t width = 96, int32_t height = 64)
{
    hostkit::Document doc = hostkit::MakeDocument(mode, width, height, false);
    const int planes = doc.planes();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The background rises from 20 at the top-left toward 80 at the bottom-right. Each
            // star adds up to 180 at its centre. At (20, 15) in a 96×64 document: 20 + 8.33 + 4.69
            // + 180 ≈ 233.0. The other star is 3125 squared pixels away, so it adds nothing there.
            double value = 20.0 + 40.0 * x / width + 20.0 * y / height;
            for (const auto &[sx, sy] : {std::pair{20, 15}, std::pair{70, 40}}) {
                const double d2 = double((x - sx) * (x - sx) + (y - sy) * (y - sy));
                value += 180.0 * std::exp(-d2 / 18.0);
            }
            // Each later plane is dimmed by 10%, so colour planes differ. The value 233.02 becomes
            // 233, 209 and 186: the conversion to uint8_t truncates, and std::min keeps bright
            // stars at 255 or below.
            for (int p = 0; p < planes; ++p)
                doc.pixels[(size_t(y) * width + x) * planes + p] = uint8_t(std::min(255.0, value * (1.0 - 0.1 * p)));
        }
    return doc;
}

using testing_support::TestProfile;

// ---- FITS round trips ----

// The header cards of a file's first HDU but those a write adds for provenance.
std::vector<std::string> CardsWithoutProvenance(const std::string &path)
{
    // The loop condition stops at once if the open fails, so an unreadable file gives an empty
    // list.
    fitsfile *file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    std::vector<std::string> cards;
    for (int key = 1; status == 0; ++key) {
        char card[FLEN_CARD] = {};
        // fits_read_record returns nonzero once the key number runs past the header's last card.
        // That ends the loop and leaves status set.
        if (fits_read_record(file, key, card, &status)) break;
        const std::string text = card;
        // The DATE prefix is padded with four spaces, so only the DATE keyword is dropped, not
        // keywords such as DATE-OBS. Likewise only HISTORY cards starting with "vexolite" count as
        // provenance.
        if (text.rfind("DATE    ", 0) != 0 && text.rfind("HISTORY vexolite", 0) != 0) cards.push_back(text);
    }
    // cfitsio calls do nothing when entered with a nonzero status, so status is cleared here, or
    // the file would never be closed.
    status = 0;
    fits_close_file(file, &status);
    return cards;
}

// Each of the six depths is written, read, written again from what was read, and read again. Only
// first.fits and second.fit are reused, so the folder count at the end stays at 2.
TEST_F(FitsJpegFilesTest, FitsRoundTripIsExactForEveryDocumentDepth)
{
    for (const int16_t mode : {plugInModeGrayScale, plugInModeRGBColor, plugInModeGray16, plugInModeRGB48,
                               plugInModeGray32, plugInModeRGB96}) {
        SCOPED_TRACE(hostkit::ModeName(mode));
        const hostkit::Document original = RandomDocument(mode);
        std::string error;
        ASSERT_TRUE(WriteImageFile(PathOf("first.fits"), original, error)) << error;
        hostkit::Document read;
        ImageFileDetails details;
        ASSERT_TRUE(ReadImageFile(PathOf("first.fits"), read, details, error)) << error;
        EXPECT_EQ(read.imageMode, mode);
        EXPECT_EQ(read.width, original.width);
        EXPECT_EQ(read.height, original.height);
        // Bytes are compared rather than samples, so float documents full of NaN bit patterns
        // still match exactly. A comparison as floats would fail on any NaN.
        EXPECT_TRUE(read.pixels == original.pixels) << "pixels differ";
        EXPECT_TRUE(details.fits.present);

        // Writing what was read gives the same file but for its provenance (HISTORY, DATE): no
        // header card is doubled on the way.
        ASSERT_TRUE(WriteImageFile(PathOf("second.fit"), read, details, error)) << error;
        // The same details that came out of the read go into the second write. The card lists must
        // then be equal, which fails if a card carried in details is also added again by the
        // writer.
        EXPECT_EQ(CardsWithoutProvenance(PathOf("second.fit")), CardsWithoutProvenance(PathOf("first.fits")));
        hostkit::Document again;
        // This overload takes no details; it is the same read without the file information.
        ASSERT_TRUE(ReadImageFile(PathOf("second.fit"), again, error)) << error;
        EXPECT_TRUE(again.pixels == original.pixels);
    }
    // All six passes overwrite the same two names, so any third entry would be a temporary or
    // stray file left by a write.
    EXPECT_EQ(EntryCount(), 2u);
}

// A FITS file as other programs write it: stored rows bottom first, planes one after another.
struct ForeignFits {
    int imageType;               // cfitsio's: USHORT_IMG is BITPIX 16 with BZERO 32768
    int planes;                  // 1: NAXIS = 2; 3: an RGB cube
    std::vector<double> stored;  // physical values, plane by plane, stored rows in file order
};

// The old file is removed first so each case starts from a new file rather than meeting the
// previous case's file at the same path.
void WriteForeignFits(const std::string &path, const ForeignFits &f, int width, int height,
                      const std::vector<std::string> &extraCards)
{
    fs::remove(path);
    fitsfile *file = nullptr;
    int status = 0;
    fits_create_diskfile(&file, path.c_str(), &status);
    // The third axis is read only when the image is created with three axes, so it is harmless for
    // two-dimensional images.
    long axes[3] = {width, height, f.planes};
    fits_create_img(file, f.imageType, f.planes == 3 ? 3 : 2, axes, &status);
    // Extra cards go after the image keywords that fits_create_img writes.
    for (const std::string &card : extraCards) fits_write_record(file, card.c_str(), &status);
    // fits_write_img takes a non-const array pointer, hence this copy of the case's values.
    std::vector<double> values = f.stored;
    // The values are given as doubles, and cfitsio converts them to the image's storage type. For
    // USHORT_IMG and ULONG_IMG that includes applying the BZERO offset.
    fits_write_img(file, TDOUBLE, 1, LONGLONG(values.size()), values.data(), &status);
    fits_close_file(file, &status);
    // A single check is enough, because after the first failure every later cfitsio call returns
    // without acting and status keeps that first error.
    ASSERT_EQ(status, 0);
}

// memcpy reads a sample of any width from the byte buffer without alignment or aliasing trouble.
// The byte offset is ((y·width + x)·planes + plane)·sizeof(Sample). For example, float gray width
// 3 at (1, 1) gives (3 + 1)·4 = byte 16.
template <typename Sample>
Sample SampleAt(const hostkit::Document &doc, int x, int y, int plane)
{
    Sample value;
    std::memcpy(&value, doc.pixels.data() + ((size_t(y) * doc.width + x) * doc.planes() + plane) * sizeof(Sample),
                sizeof value);
    return value;
}

// Any sample width other than 1 or 2 is read as a 4-byte float.
double DocumentValue(const hostkit::Document &doc, int x, int y, int plane)
{
    switch (doc.bytesPerSample) {
    case 1: return SampleAt<uint8_t>(doc, x, y, plane);
    case 2: return SampleAt<uint16_t>(doc, x, y, plane);
    default: return SampleAt<float>(doc, x, y, plane);
    }
}

// Each storage type is written as a foreign program would write it, then read back. Samples must
// land flipped vertically, and rewriting must restore the same type, the same stored values and
// the foreign cards exactly once. Signed 16-bit and all 32-bit data have no matching integer mode,
// so they become Gray32 float documents; unsigned 16-bit stays Gray16.
TEST_F(FitsJpegFilesTest, ReadsEveryStorageTypeBottomRowFirstAndWritesItBack)
{
    const int width = 3, height = 2;
    // Stored order: plane by plane, bottom row first. Expected document values beside them.
    const struct {
        const char *name;
        ForeignFits fits;
        int16_t mode;
        std::vector<double> expected;     // document values in stored order
        int writtenType;                  // the type a re-written file has
        std::vector<double> writtenBack;  // the physical values it stores
    } kCases[] = {
        {"8-bit", {BYTE_IMG, 1, {0, 1, 2, 253, 254, 255}}, plugInModeGrayScale,
         {0, 1, 2, 253, 254, 255}, BYTE_IMG, {0, 1, 2, 253, 254, 255}},
        {"16-bit signed", {SHORT_IMG, 1, {-5, 0, 1, 1000, 32766, 32767}}, plugInModeGray32,
         {-5, 0, 1, 1000, 32766, 32767}, SHORT_IMG, {-5, 0, 1, 1000, 32766, 32767}},
        {"16-bit unsigned", {USHORT_IMG, 1, {0, 1, 32768, 40000, 65534, 65535}}, plugInModeGray16,
         {0, 1, 32768, 40000, 65534, 65535}, USHORT_IMG, {0, 1, 32768, 40000, 65534, 65535}},
        {"32-bit signed", {LONG_IMG, 1, {-256, 0, 256, 65536, 16777216, 2147483392}}, plugInModeGray32,
         {-256, 0, 256, 65536, 16777216, 2147483392}, LONG_IMG, {-256, 0, 256, 65536, 16777216, 2147483392}},
        {"32-bit unsigned", {ULONG_IMG, 1, {0, 256, 65536, 2147483648.0, 4294967040.0, 4294967295.0}},
         plugInModeGray32, {0, 256, 65536, 2147483648.0, 4294967040.0, 4294967295.0}, ULONG_IMG, {0, 256, 65536, 2147483648.0, 4294967040.0, 4294967295.0}},
        {"32-bit float", {FLOAT_IMG, 1, {-0.5, 0, 0.25, 1, 2.5, 65535}}, plugInModeGray32,
         {-0.5, 0, 0.25, 1, 2.5, 65535}, FLOAT_IMG, {-0.5, 0, 0.25, 1, 2.5, 65535}},
        {"64-bit float", {DOUBLE_IMG, 1, {0, 0.125, 0.1, 1, 1e-3, 3}}, plugInModeGray32,
         {0, 0.125, double(float(0.1)), 1, double(float(1e-3)), 3}, DOUBLE_IMG, {0, 0.125, double(float(0.1)), 1, double(float(1e-3)), 3}},
    };
    // These foreign cards must survive a read and a rewrite. OBJECT is checked by value and the
    // HISTORY card by count.
    const std::vector<std::string> cards = {
        "OBJECT  = 'M42     '           / the Orion nebula",
        "EXPTIME =                120.0 / seconds",
        "HISTORY stacked from 40 frames",
        "COMMENT taken with a 200 mm reflector",
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        WriteForeignFits(PathOf("in.fits"), c.fits, width, height, cards);
        hostkit::Document doc;
        ImageFileDetails details;
        std::string error;
        ASSERT_TRUE(ReadImageFile(PathOf("in.fits"), doc, details, error)) << error;
        ASSERT_EQ(doc.imageMode, c.mode);
        for (int i = 0; i < width * height; ++i) {
            // Index i walks the file order, where stored row 0 is the bottom. With width 3 and
            // height 2, i = 4 gives x = 1, stored row 1, and therefore document row 0, the top
            // row.
            const int x = i % width, storedRow = i / width;
            // EXPECT_FLOAT_EQ allows 4 ULPs. This is why the double case expects float(0.1) and
            // float(1e-3): the document holds them as floats.
            EXPECT_FLOAT_EQ(DocumentValue(doc, x, height - 1 - storedRow, 0), c.expected[size_t(i)]) << "sample " << i;
        }

        ASSERT_TRUE(WriteImageFile(PathOf("out.fits"), doc, details, error)) << error;
        fitsfile *file = nullptr;
        int status = 0;
        fits_open_diskfile(&file, PathOf("out.fits").c_str(), READONLY, &status);
        int type = 0;
        // The equivalent type takes BZERO into account, so an unsigned 16-bit file reports
        // USHORT_IMG rather than the SHORT_IMG its BITPIX alone would give.
        fits_get_img_equivtype(file, &type, &status);
        std::vector<double> stored(size_t(width * height));
        // The values are read in file order. Comparing them with the input order checks that the
        // writer flips rows back to bottom-first.
        fits_read_img(file, TDOUBLE, 1, LONGLONG(stored.size()), nullptr, stored.data(), nullptr, &status);
        char object[FLEN_VALUE] = {};
        fits_read_key(file, TSTRING, "OBJECT", object, nullptr, &status);
        int history = 0;
        // Every card is scanned. The loop ends when fits_read_record fails past the last card, and
        // status is cleared again below before closing.
        for (int key = 1;; ++key) {
            char card[FLEN_CARD] = {};
            if (fits_read_record(file, key, card, &status)) break;
            history += std::string(card).rfind("HISTORY stacked from 40 frames", 0) == 0;
        }
        status = 0;
        fits_close_file(file, &status);
        EXPECT_EQ(type, c.writtenType);
        // 32-bit integers pass through float: exact below 2^24, within float precision above.
        for (size_t i = 0; i < stored.size(); ++i)
            EXPECT_NEAR(stored[i], c.writtenBack[i], std::abs(c.writtenBack[i]) * 1.2e-7) << "sample " << i;
        // cfitsio returns a string value without its quotes and trailing blanks, so the padded
        // 'M42     ' reads back as M42.
        EXPECT_STREQ(object, "M42");
        // Exactly one copy of the foreign HISTORY card shows that the rewrite neither dropped nor
        // doubled it.
        EXPECT_EQ(history, 1);
    }
}

TEST_F(FitsJpegFilesTest, RgbCubePlanesBecomeRedGreenBlue)
{
    const int width = 2, height = 2;
    // Plane by plane, bottom row first: red 1..4, green 11..14, blue 21..24.
    ForeignFits cube{BYTE_IMG, 3, {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24}};
    // The cube has no extra cards, so the reader sees only the image keywords.
    WriteForeignFits(PathOf("cube.fits"), cube, width, height, {});
    hostkit::Document doc;
    std::string error;
    ASSERT_TRUE(ReadImageFile(PathOf("cube.fits"), doc, error)) << error;
    // Three 8-bit planes become an interleaved 8-bit RGB document: each pixel's red, green and
    // blue come from the same position in the three planes.
    ASSERT_EQ(doc.imageMode, plugInModeRGBColor);
    // The document's top-left pixel is the first pixel of the last stored row.
    EXPECT_EQ(doc.pixels, (hostkit::PixelBytes{3, 13, 23, 4, 14, 24, 1, 11, 21, 2, 12, 22}));
}

TEST_F(FitsJpegFilesTest, TopDownRowOrderIsReadAndWrittenAsStored)
{
    ForeignFits frame{BYTE_IMG, 1, {1, 2, 3, 4}};
    // The ROWORDER card tells the reader the first stored row is the top one, so no vertical flip
    // is expected below.
    WriteForeignFits(PathOf("top.fits"), frame, 2, 2, {"ROWORDER= 'TOP-DOWN'"});
    hostkit::Document doc;
    ImageFileDetails details;
    std::string error;
    ASSERT_TRUE(ReadImageFile(PathOf("top.fits"), doc, details, error)) << error;
    EXPECT_EQ(doc.pixels, (hostkit::PixelBytes{1, 2, 3, 4}));
    // Writing with the read details keeps the top-down order. A re-read then gives the same
    // pixels; if the writer flipped without the card, or the reader ignored it, the result would
    // be upside down.
    ASSERT_TRUE(WriteImageFile(PathOf("again.fits"), doc, details, error)) << error;
    hostkit::Document again;
    ASSERT_TRUE(ReadImageFile(PathOf("again.fits"), again, error)) << error;
    EXPECT_EQ(again.pixels, doc.pixels);
}

TEST_F(FitsJpegFilesTest, FitsCannotHoldTransparencyAndDropsTheProfile)
{
    std::string error;
    hostkit::Document withAlpha = hostkit::MakeDocument(plugInModeRGB48, 4, 4, true);
    // The refusal must come before any file is created; the count of 0 below proves it.
    EXPECT_FALSE(WriteImageFile(PathOf("alpha.fits"), withAlpha, error));
    EXPECT_NE(error.find("transparency cannot be stored as FITS"), std::string::npos) << error;
    EXPECT_EQ(EntryCount(), 0u);

    hostkit::Document withProfile = RandomDocument(plugInModeRGB48);
    withProfile.iccProfile = TestProfile(false);
    // A profile is not refused; it is left out of the file, and the pixels still round-trip
    // exactly.
    ASSERT_TRUE(WriteImageFile(PathOf("profile.fits"), withProfile, error)) << error;
    hostkit::Document read;
    ASSERT_TRUE(ReadImageFile(PathOf("profile.fits"), read, error)) << error;
    EXPECT_TRUE(read.iccProfile.empty());
    EXPECT_TRUE(read.pixels == withProfile.pixels);
}

// ---- JPEG ----

TEST_F(FitsJpegFilesTest, JpegRoundTripKeepsTheProfileAndComesClose)
{
    // Only the 8-bit modes are tried. Deeper ones and alpha are refused, as the next test shows.
    for (const int16_t mode : {plugInModeGrayScale, plugInModeRGBColor}) {
        SCOPED_TRACE(hostkit::ModeName(mode));
        hostkit::Document original = SkyDocument(mode);
        // A gray profile goes with the gray document and an RGB profile with the RGB one. The
        // profile must come back byte for byte, though the pixels may not.
        original.iccProfile = TestProfile(mode == plugInModeGrayScale);
        std::string error;
        ASSERT_TRUE(WriteImageFile(PathOf("sky.jpg"), original, error)) << error;
        hostkit::Document read;
        ASSERT_TRUE(ReadImageFile(PathOf("sky.jpg"), read, error)) << error;
        EXPECT_EQ(read.imageMode, mode);
        EXPECT_EQ(read.width, original.width);
        EXPECT_EQ(read.height, original.height);
        EXPECT_TRUE(read.iccProfile == original.iccProfile) << "profiles differ";
        ASSERT_EQ(read.pixels.size(), original.pixels.size());
        int worst = 0;
        // Both bytes are promoted to int before subtraction, so std::abs sees a signed difference.
        // The largest error over every sample must stay within 6 levels.
        for (size_t i = 0; i < read.pixels.size(); ++i) worst = std::max(worst, std::abs(read.pixels[i] - original.pixels[i]));
        EXPECT_LE(worst, 6);
    }
}

TEST_F(FitsJpegFilesTest, JpegRefusesWhatItCannotHold)
{
    std::string error;
    EXPECT_FALSE(WriteImageFile(PathOf("deep.jpg"), RandomDocument(plugInModeRGB48), error));
    EXPECT_NE(error.find("16-bit images cannot be stored as JPEG"), std::string::npos) << error;
    EXPECT_FALSE(WriteImageFile(PathOf("alpha.jpeg"), hostkit::MakeDocument(plugInModeRGBColor, 4, 4, true), error));
    EXPECT_NE(error.find("transparency cannot be stored as JPEG"), std::string::npos) << error;
    // Both refusals happen before anything is written, so the folder stays empty.
    EXPECT_EQ(EntryCount(), 0u);
}

// ---- Damaged and unusable files ----

// A FITS file made by hand: the cards, END, padding to a 2880-byte block, then `dataBytes` bytes.
void WriteHandMadeFits(const std::string &path, const std::vector<std::string> &cards, size_t dataBytes)
{
    std::string header;
    for (std::string card : cards) {
        // Every card is padded with spaces to the 80-character card width; a longer text would be
        // cut at 80.
        card.resize(80, ' ');
        header += card;
    }
    header += std::string("END").append(77, ' ');
    // Rounds up to a whole 2880-byte block. For example, four cards plus END make 400 bytes, which
    // become 2880.
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // The data is filled with 0x11 rather than zeros, so a reader cannot mistake it for padding.
    // Its value is otherwise unchecked.
    bytes.resize(bytes.size() + dataBytes, 0x11);
    WriteBytes(path, bytes);
}

std::vector<std::string> FitsCards(const std::string &bitpix, const std::vector<std::string> &axes)
{
    // NAXIS lines follow the BITPIX line, one NAXISn card per axis in the order given. An empty
    // axes list gives NAXIS = 0.
    std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  = " + bitpix,
                                      "NAXIS   = " + std::to_string(axes.size())};
    for (size_t i = 0; i < axes.size(); ++i) cards.push_back("NAXIS" + std::to_string(i + 1) + "  = " + axes[i]);
    return cards;
}

// Each hand-made header is broken in exactly one way. The read must fail with a single line that
// starts with the path and names the problem. For example, the truncated case declares 100×100
// 16-bit samples, which is 20,000 bytes, but supplies only one 2880-byte block.
TEST_F(FitsJpegFilesTest, DamagedFilesGiveOneMessageEach)
{
    const struct {
        const char *name;
        std::vector<std::string> cards;
        size_t dataBytes;
        const char *expected;
    } kCases[] = {
        {"bitpix.fits", FitsCards("13", {"4", "4"}), 2880, "header"},
        {"noaxes.fits", {"SIMPLE  =                    T", "BITPIX  = 8"}, 2880, "header"},
        {"truncated.fits", FitsCards("16", {"100", "100"}), 2880, "truncated"},
        {"empty.fits", FitsCards("8", {"0", "5"}), 0, "empty"},
        {"huge.fits", FitsCards("8", {"3000000000", "2"}), 2880, "too large"},
        {"line.fits", FitsCards("8", {"16"}), 2880, "1-dimensional FITS images are not supported"},
        {"cube4.fits", FitsCards("8", {"4", "4", "4"}), 2880, "cubes of 4 planes are not supported"},
        {"int64.fits", FitsCards("64", {"4", "4"}), 2880, "64-bit integer FITS images are not supported"},
        {"header-only.fits", {"SIMPLE  =                    T", "BITPIX  = 8", "NAXIS   = 0"}, 0, "holds no image"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        WriteHandMadeFits(path, c.cards, c.dataBytes);
        hostkit::Document doc;
        std::string error;
        // Standard error is captured to prove the failure is reported only through the error
        // string, with no library printing of its own.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadImageFile(path, doc, error));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // rfind with position 0 tests whether the message begins with "path: ".
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }

    // A JPEG cut in the middle of its pixels.
    std::string error;
    // A 256×256 image makes the compressed data long enough that cutting the file in half lands
    // inside the pixel data, not the headers.
    ASSERT_TRUE(WriteImageFile(PathOf("cut.jpg"), SkyDocument(plugInModeRGBColor, 256, 256), error)) << error;
    std::vector<uint8_t> bytes = FileBytes(PathOf("cut.jpg"));
    bytes.resize(bytes.size() / 2);
    WriteBytes(PathOf("cut.jpg"), bytes);
    hostkit::Document doc;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadImageFile(PathOf("cut.jpg"), doc, error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
}

}  // namespace
