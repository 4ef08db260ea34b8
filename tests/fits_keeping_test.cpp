// What a FITS file brings comes back: every HDU, the primary header before an image extension,
// compression, the stored values in the input's own type and scaling, provenance and checksums;
// and every result passes fitsverify.
#include <gtest/gtest.h>

#include <fitsio.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scratch_folder_test.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::CommandResult;

// Standard error is merged into the output, so failure messages appear in assertion messages and
// warnings can be searched for in it.
CommandResult RunCommand(const std::string &command) { return testing_support::RunCommand(command + " 2>&1"); }

// A small closed-on-exit cfitsio file.
struct Fits {
    // cfitsio calls take &status and do nothing once it is nonzero, so a chain of calls can be
    // checked once at the end.
    fitsfile *file = nullptr;
    int status = 0;
    ~Fits() {
        // A fresh status, so an error left in status does not turn the close into a no-op; the
        // close's own error is dropped.
        int ignored = 0;
        if (file) fits_close_file(file, &ignored);
    }
};

// 40 × 30 = 1200 pixels per image.
constexpr long kWidth = 40, kHeight = 30;

// The stored values of an image, as doubles of the physical value.
std::vector<double> Ramp(double low, double high) {
    std::vector<double> values(size_t(kWidth * kHeight));
    // The ramp repeats every 97 pixels and is rounded to integers so the values fit integer BITPIX
    // types exactly; with ties to even, Ramp(0, 255) at i = 48 gives 127.5 → 128, and Ramp(0, 1)
    // gives only 0 and 1.
    for (size_t i = 0; i < values.size(); ++i) values[i] = std::nearbyint(low + (high - low) * double(i % 97) / 96.0);
    return values;
}

void WriteImage(Fits &f, int bitpix, const std::vector<double> &values, double bzero = 0, bool checksum = false) {
    long axes[2] = {kWidth, kHeight};
    // Appends a new image HDU after the current one, so successive calls build the primary and
    // then extensions.
    fits_create_img(f.file, bitpix, 2, axes, &f.status);
    // With BZERO set, the keys are written and cfitsio's scaling is set too, so TDOUBLE writes
    // store physical minus BZERO: with 1000000, physical 1000 is stored as -999000.
    if (bzero != 0) {
        double one = 1.0;
        fits_write_key(f.file, TDOUBLE, "BSCALE", &one, nullptr, &f.status);
        fits_write_key(f.file, TDOUBLE, "BZERO", &bzero, nullptr, &f.status);
        fits_set_bscale(f.file, 1.0, bzero, &f.status);
    }
    fits_write_key_str(f.file, "OBJECT", "M 42", "target", &f.status);
    int compressed = 0;
    // A compression type set on the file before fits_create_img makes the new image
    // tile-compressed.
    fits_get_compression_type(f.file, &compressed, &f.status);
    if (compressed == 0) {
        fits_write_img(f.file, TDOUBLE, 1, LONGLONG(values.size()), const_cast<double *>(values.data()), &f.status);
    } else if (bitpix == USHORT_IMG) {  // a compressed image takes its own type only
        std::vector<unsigned short> stored(values.begin(), values.end());
        fits_write_img(f.file, TUSHORT, 1, LONGLONG(stored.size()), stored.data(), &f.status);
    } else {
        // Ramp values used here (-100..30000) fit in short without loss.
        std::vector<short> stored(values.begin(), values.end());
        fits_write_img(f.file, TSHORT, 1, LONGLONG(stored.size()), stored.data(), &f.status);
    }
    // The checksum is written after the data, so it covers the finished HDU.
    if (checksum) fits_write_chksum(f.file, &f.status);
}

// A binary table named STARS with two rows of two float columns; the values are exact in float, so
// they compare exactly as doubles.
void WriteTable(Fits &f) {
    char *names[] = {const_cast<char *>("X"), const_cast<char *>("Y")};
    char *forms[] = {const_cast<char *>("1E"), const_cast<char *>("1E")};
    fits_create_tbl(f.file, BINARY_TBL, 2, 2, names, forms, nullptr, "STARS", &f.status);
    float xs[] = {1.5f, 20.25f}, ys[] = {3.0f, 7.5f};
    fits_write_col(f.file, TFLOAT, 1, 1, 1, 2, xs, &f.status);
    fits_write_col(f.file, TFLOAT, 2, 1, 1, 2, ys, &f.status);
}

struct Hdu {
    // The cfitsio HDU type, e.g. IMAGE_HDU or BINARY_TBL.
    int type = 0;
    std::vector<std::string> cards;  // without DATE, HISTORY and checksums
    std::vector<double> values;      // image data (physical) or the table's first column
};

// Every HDU of a file: its type, cards and data.
std::vector<Hdu> ReadHdus(const std::string &path, int &status) {
    Fits f;
    std::vector<Hdu> hdus;
    fits_open_file(&f.file, path.c_str(), READONLY, &f.status);
    int count = 0;
    fits_get_num_hdus(f.file, &count, &f.status);
    for (int n = 1; n <= count && f.status == 0; ++n) {
        Hdu hdu;
        // HDUs are numbered from 1, the primary being 1.
        fits_movabs_hdu(f.file, n, &hdu.type, &f.status);
        int keys = 0;
        fits_get_hdrspace(f.file, &keys, nullptr, &f.status);
        for (int k = 1; k <= keys && f.status == 0; ++k) {
            char card[FLEN_CARD] = {};
            fits_read_record(f.file, k, card, &f.status);
            const std::string text = card;
            // rfind(prefix, 0) == 0 is a prefix test; cards starting with DATE, HISTORY, CHECKSUM,
            // DATASUM or COMMENT are dropped, so differences in them are not compared.
            if (text.rfind("DATE", 0) == 0 || text.rfind("HISTORY", 0) == 0 || text.rfind("CHECKSUM", 0) == 0 ||
                text.rfind("DATASUM", 0) == 0 || text.rfind("COMMENT", 0) == 0)
                continue;
            hdu.cards.push_back(text);
        }
        if (hdu.type == IMAGE_HDU) {
            int naxis = 0;
            long axes[3] = {0, 0, 0};
            // A header-only primary has naxis 0 and leaves values empty.
            fits_get_img_dim(f.file, &naxis, &f.status);
            if (naxis > 0) {
                fits_get_img_size(f.file, 3, axes, &f.status);
                // Up to three axes are read; a 2-D image leaves axes[2] at 0, so max(1, …) keeps
                // the product right: 40 × 30 × 1 = 1200.
                hdu.values.resize(size_t(axes[0] * axes[1] * std::max(1L, axes[2])));
                // Read as TDOUBLE with cfitsio's default scaling applied, so values are physical,
                // which is what lets a BZERO input compare with its output.
                fits_read_img(f.file, TDOUBLE, 1, LONGLONG(hdu.values.size()), nullptr, hdu.values.data(), nullptr,
                              &f.status);
            }
        } else {
            // Any non-image HDU is read as two rows of its first column, the shape WriteTable
            // makes.
            hdu.values.resize(2);
            fits_read_col(f.file, TDOUBLE, 1, 1, 1, 2, nullptr, hdu.values.data(), nullptr, &f.status);
        }
        hdus.push_back(std::move(hdu));
    }
    status = f.status;
    return hdus;
}

// True only when the whole open, move and lookup chain succeeded; value receives the full card
// text, which callers search for substrings.
bool HasCard(const std::string &path, int hdu, const char *keyword, std::string *value = nullptr) {
    Fits f;
    fits_open_file(&f.file, path.c_str(), READONLY, &f.status);
    fits_movabs_hdu(f.file, hdu, nullptr, &f.status);
    char card[FLEN_CARD] = {};
    fits_read_card(f.file, keyword, card, &f.status);
    if (value) *value = card;
    return f.status == 0;
}

// Each test writes its fixtures and results in a folder of its own.
class FitsKeeping : public testing_support::ScratchFolderTest {};

struct FixtureCase {
    const char *name;
    // File names are relative to the test's scratch folder.
    const char *file;
    const char *output;
    // Fills an already created, open file with its HDUs.
    std::function<void(Fits &)> make;
    int imageHdu;  // where the image lies (1 = primary)
    // Whether the output's image HDU must carry CHECKSUM.
    bool checksummed;
};

TEST_F(FitsKeeping, EveryHduValueAndCardComesBackAndPassesFitsverify) {
    const FixtureCase cases[] = {
        {"signed 16-bit with negatives, a weight map and a star table", "signed16.fits", "out.fits",
         [](Fits &f) {
             // Three HDUs: the primary image, a float extension and a binary table.
             WriteImage(f, SHORT_IMG, Ramp(-300, 20000));
             WriteImage(f, FLOAT_IMG, Ramp(0, 1));
             WriteTable(f);
         },
         1, false},
        {"image in HDU 1 after a primary header with observation keywords", "ext.fits", "out.fits",
         [](Fits &f) {
             // A primary with no axes: a header only, so the image lands in HDU 2.
             fits_create_img(f.file, BYTE_IMG, 0, nullptr, &f.status);
             fits_write_key_str(f.file, "OBSERVER", "A. Astronomer", nullptr, &f.status);
             WriteImage(f, FLOAT_IMG, Ramp(0, 3.5));  // HDR floats above 1
         },
         2, false},
        {"BITPIX 8", "byte.fits", "out.fits", [](Fits &f) { WriteImage(f, BYTE_IMG, Ramp(0, 255)); }, 1, false},
        {"unsigned 16-bit", "u16.fits", "out.fits", [](Fits &f) { WriteImage(f, USHORT_IMG, Ramp(0, 65535)); }, 1, false},
        {"BITPIX 32 in counts with CHECKSUM", "counts32.fits", "out.fits",
         [](Fits &f) { WriteImage(f, LONG_IMG, Ramp(-20, 65535), 0, true); }, 1, true},
        {"BITPIX 32 with BZERO", "bzero32.fits", "out.fits",
         [](Fits &f) { WriteImage(f, LONG_IMG, Ramp(1000, 1200000), 1000000); }, 1, false},
        {"BITPIX -64 with negatives", "double.fits", "out.fits", [](Fits &f) { WriteImage(f, DOUBLE_IMG, Ramp(-5, 60000)); },
         1, false},
        {"tile-compressed 16-bit", "packed.fits.fz", "out.fits.fz",
         [](Fits &f) {
             // With compression set first, the image is written as a compressed extension after an
             // empty primary, so imageHdu is 2.
             fits_set_compression_type(f.file, RICE_1, &f.status);
             WriteImage(f, SHORT_IMG, Ramp(-100, 30000));
         },
         2, false},
        {"tile-compressed input written uncompressed", "packed2.fits", "out.fits",
         [](Fits &f) {
             // Same input shape as the case before, but the output name has no .fz.
             fits_set_compression_type(f.file, RICE_1, &f.status);
             WriteImage(f, USHORT_IMG, Ramp(0, 60000));
         },
         2, false},
    };
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = PathOf(c.file), output = PathOf(c.output);
        // Several cases share out.fits, so the previous case's output is removed first.
        fs::remove(output);
        {
            // The inner block closes the file through ~Fits before the command reads it.
            Fits f;
            fits_create_diskfile(&f.file, input.c_str(), &f.status);
            c.make(f);
            ASSERT_EQ(f.status, 0);
        }
        // Quantity 0: no star gets effects, so every stored value must come back.
        const CommandResult run =
            RunCommand(std::string(VEXOLITE_CLI_PATH) + " apply " + input + " -o " + output + " --set quantity=0");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        int status = 0;
        const std::vector<Hdu> before = ReadHdus(input, status), after = ReadHdus(output, status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(after.size(), before.size());
        for (size_t n = 0; n < before.size(); ++n) {
            SCOPED_TRACE("HDU " + std::to_string(n + 1));
            EXPECT_EQ(after[n].type, before[n].type);
            // Exact double equality: any change to a stored value fails.
            EXPECT_EQ(after[n].values, before[n].values);
            // The image HDU's cards are not compared whole; only the cards named below are checked
            // there.
            if (int(n) + 1 != c.imageHdu) {
                EXPECT_EQ(after[n].cards, before[n].cards);
            }
        }
        std::string history;
        // The image HDU must gain a HISTORY card naming the program and a DATE card, keep OBJECT,
        // and carry CHECKSUM exactly when the input did.
        EXPECT_TRUE(HasCard(output, c.imageHdu, "HISTORY", &history));
        EXPECT_NE(history.find("vexolite"), std::string::npos) << history;
        EXPECT_TRUE(HasCard(output, c.imageHdu, "DATE"));
        EXPECT_TRUE(HasCard(output, c.imageHdu, "OBJECT"));
        EXPECT_EQ(HasCard(output, c.imageHdu, "CHECKSUM"), c.checksummed);
        // Only the case with a header-only primary has OBSERVER, which must stay in HDU 1.
        if (std::string(c.name).find("primary header") != std::string::npos) {
            EXPECT_TRUE(HasCard(output, 1, "OBSERVER"));
        }
        // Both the exit code and the "verification OK" text are required.
        const CommandResult verify = RunCommand("fitsverify -e -q " + output);
        EXPECT_EQ(verify.exitCode, 0) << verify.output;
        EXPECT_NE(verify.output.find("verification OK"), std::string::npos) << verify.output;
    }
}

// Effects add light: float samples above 1.0 (an HDR stack's star cores) keep their value under
// them, and no sample anywhere comes back lower than it was.
TEST_F(FitsKeeping, FloatSamplesAboveOneKeepTheirValueUnderEffects) {
    const std::string input = PathOf("hdr.fits");
    // 80 × 60 = 4800 values, four times kWidth × kHeight.
    std::vector<double> values(size_t(kWidth * kHeight) * 4);
    const long width = kWidth * 2, height = kHeight * 2;
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            const double r2 = (x - 40.3) * (x - 40.3) + (y - 30.6) * (y - 30.6);
            // Background about 0.02–0.024 plus a Gaussian of peak 3.0 at (40.3, 30.6): at (40,
            // 31), r2 = 0.25 and the sample is about 0.02 + 3 × 0.969 ≈ 2.93, above 1.
            values[size_t(y * width + x)] = 0.02 + 0.001 * double((x * 7 + y * 13) % 5) + 3.0 * std::exp(-r2 / 8.0);
        }
    {
        Fits f;
        fits_create_diskfile(&f.file, input.c_str(), &f.status);
        long axes[2] = {width, height};
        fits_create_img(f.file, FLOAT_IMG, 2, axes, &f.status);
        fits_write_img(f.file, TDOUBLE, 1, LONGLONG(values.size()), values.data(), &f.status);
        ASSERT_EQ(f.status, 0);
    }
    // No quantity override, so the default settings paint effects.
    const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " apply " + input + " -o " + PathOf("out.fits"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int status = 0;
    const std::vector<double> before = ReadHdus(input, status)[0].values, after = ReadHdus(PathOf("out.fits"), status)[0].values;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(after.size(), before.size());
    size_t above = 0, brightened = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        // Stops at the first sample that came back lower.
        ASSERT_GE(after[i], before[i]) << "sample " << i << " lowered";
        if (before[i] > 1.0) {
            ++above;
            // Exact equality for every sample above 1.0.
            EXPECT_EQ(after[i], before[i]) << "sample " << i;
        }
        brightened += after[i] > before[i];
    }
    // Both counts must be nonzero, or the loop checked nothing.
    EXPECT_GT(above, 0u);
    EXPECT_GT(brightened, 0u) << "no effect was painted: the test shows nothing";
}

// `stars` gives FITS pixel coordinates on request, and RA and Dec from a celestial WCS.
TEST_F(FitsKeeping, StarsInFitsCoordinatesAndOnTheSky) {
    const std::string input = PathOf("wcs.fits");
    const long width = 80, height = 60;
    std::vector<float> values(size_t(width * height));
    for (long row = 0; row < height; ++row)
        for (long col = 0; col < width; ++col) {
            // A star on stored pixel (41, 21), counted from 1 as FITS does.
            const double r2 = (col - 40.0) * (col - 40.0) + (row - 20.0) * (row - 20.0);
            values[size_t(row * width + col)] = float(0.02 + 0.001 * double((col * 7 + row * 13) % 5) + 0.9 * std::exp(-r2 / 6.0));
        }
    {
        Fits f;
        fits_create_diskfile(&f.file, input.c_str(), &f.status);
        long axes[2] = {width, height};
        fits_create_img(f.file, FLOAT_IMG, 2, axes, &f.status);
        fits_write_img(f.file, TFLOAT, 1, LONGLONG(values.size()), values.data(), &f.status);
        // Degrees per pixel; CDELT1 is negative so RA increases to the left, as the TAN projection
        // keys declare.
        double crpix1 = 41, crpix2 = 21, crval1 = 83.8, crval2 = -5.39, cdelt1 = -0.0003, cdelt2 = 0.0003;
        fits_write_key_str(f.file, "CTYPE1", "RA---TAN", nullptr, &f.status);
        fits_write_key_str(f.file, "CTYPE2", "DEC--TAN", nullptr, &f.status);
        fits_write_key(f.file, TDOUBLE, "CRPIX1", &crpix1, nullptr, &f.status);
        fits_write_key(f.file, TDOUBLE, "CRPIX2", &crpix2, nullptr, &f.status);
        fits_write_key(f.file, TDOUBLE, "CRVAL1", &crval1, nullptr, &f.status);
        fits_write_key(f.file, TDOUBLE, "CRVAL2", &crval2, nullptr, &f.status);
        fits_write_key(f.file, TDOUBLE, "CDELT1", &cdelt1, nullptr, &f.status);
        fits_write_key(f.file, TDOUBLE, "CDELT2", &cdelt2, nullptr, &f.status);
        ASSERT_EQ(f.status, 0);
    }
    // The shared RunCommand is called directly and stderr is discarded, so the output begins with
    // the CSV header.
    const CommandResult run = testing_support::RunCommand(std::string(VEXOLITE_CLI_PATH) + " stars " + input +
                                                          " --format csv --fits-coordinates 2>/dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(run.output.rfind("x,y,radius,brightness,red,green,blue,kind,ra,dec\n", 0), 0u) << run.output;
    double x = 0, y = 0, ra = 0, dec = 0;
    // Only the first data row is parsed; the image holds one star.
    const size_t row = run.output.find('\n') + 1;
    // %*f and %*d skip radius through blue and kind; all four of x, y, ra and dec must be
    // assigned.
    ASSERT_EQ(std::sscanf(run.output.c_str() + row, "%lf,%lf,%*f,%*f,%*f,%*f,%*f,%*d,%lf,%lf", &x, &y, &ra, &dec), 4)
        << run.output;
    EXPECT_NEAR(x, 41.0, 0.1);
    EXPECT_NEAR(y, 21.0, 0.1);
    EXPECT_NEAR(ra, 83.8, 1e-4);
    EXPECT_NEAR(dec, -5.39, 1e-4);
}

// A frame Siril wrote goes through `vexolite apply` and Siril reads the result back.
TEST_F(FitsKeeping, SirilReadsBackWhatItWroteAfterApply) {
    // command -v fails when siril-cli is not on the path, and the test is skipped.
    if (RunCommand("command -v siril-cli").exitCode != 0) GTEST_SKIP() << "siril-cli is not installed";
    const long width = 80, height = 60;
    std::vector<float> values(size_t(width * height));
    for (long row = 0; row < height; ++row)
        for (long col = 0; col < width; ++col) {
            const double r2 = (col - 40.3) * (col - 40.3) + (row - 30.6) * (row - 30.6);
            values[size_t(row * width + col)] = float(0.05 + 0.6 * std::exp(-r2 / 6.0));
        }
    {
        Fits f;
        fits_create_diskfile(&f.file, PathOf("made.fits").c_str(), &f.status);
        long axes[2] = {width, height};
        fits_create_img(f.file, FLOAT_IMG, 2, axes, &f.status);
        fits_write_img(f.file, TFLOAT, 1, LONGLONG(values.size()), values.data(), &f.status);
        ASSERT_EQ(f.status, 0);
    }
    // Writes the script into the scratch folder and runs siril-cli there with -d . as its working
    // directory.
    const auto siril = [&](const std::string &script) {
        testing_support::WriteBytes(folder_ / "script.ssf", std::vector<uint8_t>(script.begin(), script.end()));
        return RunCommand("cd " + folder_.string() + " && siril-cli -d . -s script.ssf");
    };
    const CommandResult saved = siril("requires 1.0.0\nload made.fits\nsave frame\n");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // frame.fit is the file Siril's "save frame" produced.
    const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " apply " + PathOf("frame.fit") + " -o " + PathOf("out.fit"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // A "Mean:" line from stat shows Siril loaded the result.
    const CommandResult read = siril("requires 1.0.0\nload out.fit\nstat\n");
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find("Mean:"), std::string::npos) << read.output;
    // Only the "verification OK" text is checked here, not the exit code.
    const CommandResult verify = RunCommand("fitsverify -e -q " + PathOf("out.fit"));
    EXPECT_NE(verify.output.find("verification OK"), std::string::npos) << verify.output;
    int status = 0;
    const std::vector<double> before = ReadHdus(PathOf("frame.fit"), status)[0].values;
    const std::vector<double> after = ReadHdus(PathOf("out.fit"), status)[0].values;
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) ASSERT_GE(after[i], before[i]) << "sample " << i << " lowered";
    // Some sample must have risen, or no effect was painted.
    EXPECT_NE(after, before) << "no effect was painted";
}

// A gzip-compressed frame, as archives ship them, is read through cfitsio.
TEST_F(FitsKeeping, GzipFramesAreRead) {
    const std::string plain = PathOf("frame.fits");
    {
        Fits f;
        fits_create_diskfile(&f.file, plain.c_str(), &f.status);
        WriteImage(f, SHORT_IMG, Ramp(-50, 9000));
        ASSERT_EQ(f.status, 0);
    }
    // -k keeps frame.fits, so the output can be compared with the plain file.
    ASSERT_EQ(RunCommand("gzip -k " + plain).exitCode, 0);
    const CommandResult run = RunCommand(std::string(VEXOLITE_CLI_PATH) + " apply " + plain + ".gz -o " +
                                         PathOf("out.fits") + " --set quantity=0");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int status = 0;
    EXPECT_EQ(ReadHdus(PathOf("out.fits"), status)[0].values, ReadHdus(plain, status)[0].values);
    // status reflects the last ReadHdus call.
    EXPECT_EQ(status, 0);
}

// A raw mosaic frame (FITS BAYERPAT, a CFA TIFF) is painted with a one-line warning, and
// refused under --strict.
TEST_F(FitsKeeping, MosaicFramesAreWarnedAboutAndRefusedWhenStrict) {
    {
        Fits f;
        fits_create_diskfile(&f.file, PathOf("raw.fits").c_str(), &f.status);
        WriteImage(f, USHORT_IMG, Ramp(100, 4000));
        // The keyword is added to the image HDU after its data.
        fits_write_key_str(f.file, "BAYERPAT", "RGGB", nullptr, &f.status);
        ASSERT_EQ(f.status, 0);
    }
    {
        TIFF *tif = TIFFOpen(PathOf("raw.tif").c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
        // One 16-bit sample per pixel, marked as a colour filter array, written as a single strip
        // of constant 1000.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_CFA));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
        std::vector<uint16_t> row(size_t(kWidth), 1000);
        for (uint32_t y = 0; y < uint32_t(kHeight); ++y) TIFFWriteScanline(tif, row.data(), y, 0);
        TIFFClose(tif);
    }
    for (const char *name : {"raw.fits", "raw.tif"}) {
        SCOPED_TRACE(name);
        const std::string output = PathOf(std::string("out-") + name);
        const std::string apply = std::string(VEXOLITE_CLI_PATH) + " apply " + PathOf(name) + " -o " + output;
        const CommandResult warned = RunCommand(apply);
        EXPECT_EQ(warned.exitCode, 0) << warned.output;
        EXPECT_NE(warned.output.find("warning: a raw colour-filter-array"), std::string::npos) << warned.output;
        // Removed after the first run, so the exists check below shows the --strict run wrote
        // nothing.
        fs::remove(output);
        const CommandResult refused = RunCommand(apply + " --strict");
        EXPECT_NE(refused.exitCode, 0) << refused.output;
        // The refusal must mention "debayered" and exit nonzero.
        EXPECT_NE(refused.output.find("debayered"), std::string::npos) << refused.output;
        EXPECT_FALSE(fs::exists(output));
    }
}

}  // namespace
