// A photograph's EXIF, XMP and IPTC (resolution, Orientation, Artist, Copyright, Description)
// come through `vexolite apply` in TIFF, PNG and JPEG, read back with exiv2; the pixels stay as
// stored and the Software tag names this program.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/image_files.h"
#include "hostkit/filter_abi.h"
#include "scratch_folder_test.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using testing_support::CommandResult;

// Each test writes its fixtures and results in a folder of its own.
class PhotoMetadata : public testing_support::ScratchFolderTest {};

// Opens the finished file with exiv2 and reads its metadata first, so that writeMetadata keeps
// what the writer stored and only adds or replaces these keys; Orientation 6 and 300 dpi with unit
// 2 (inches in EXIF) give values the check below can tell apart from defaults. The IPTC headline
// is written only when iptc is true.
void AddMetadata(const std::string &path, bool iptc) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData &exif = image->exifData();
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Image.Artist"] = "A. Photographer";
    exif["Exif.Image.Copyright"] = "(c) A. Photographer";
    exif["Exif.Image.ImageDescription"] = "Orion over the ridge";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(30, 1);
    // exiv2's syntax for a language-alternative value: the title "Orion" under the default
    // language.
    image->xmpData()["Xmp.dc.title"] = "lang=x-default Orion";
    if (iptc) image->iptcData()["Iptc.Application2.Headline"] = "Orion";
    image->writeMetadata();
}

// An absent tag gives an empty string instead of dereferencing end(), so a lost tag fails the
// comparison as an ordinary mismatch.
std::string ExifText(const Exiv2::ExifData &exif, const char *key) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    return found == exif.end() ? "" : found->toString();
}

TEST_F(PhotoMetadata, ExifXmpAndIptcComeThroughEveryPhotoFormat) {
    // JPEG is lossy, so its pixels are not compared byte for byte; TIFF and PNG must keep every
    // byte.
    const struct {
        const char *file;
        int16_t mode;
        bool exactPixels;
    } cases[] = {{"photo.tif", plugInModeRGB48, true}, {"photo.png", plugInModeRGBColor, true}, {"photo.jpg", plugInModeRGBColor, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        hostkit::Document doc = testing_support::PatternDocument(c.mode, 48, 32, false, false, 5);
        doc.iccProfile = testing_support::TestProfile(false);
        std::string error;
        ImageFileDetails written;
        // The resolution goes into the format's own fields (TIFF tags, PNG pHYs, JFIF density),
        // which the output must still report as 300 dpi.
        written.dotsPerInchX = written.dotsPerInchY = 300;
        ASSERT_TRUE(WriteImageFile(PathOf(c.file), doc, written, error)) << error;
        // The tags are added after writing, so they reach the output only if the apply command
        // carries them over from the input file.
        AddMetadata(PathOf(c.file), true);
        hostkit::Document input;
        // The decoded fixture, read after exiv2 rewrote it, is the baseline that the output's
        // pixels, width and profile are compared with.
        ASSERT_TRUE(ReadImageFile(PathOf(c.file), input, error)) << error;

        const std::string output = PathOf(std::string("out-") + c.file);
        // quantity=0 keeps the run from adding effects; 2>&1 puts the command's error text into
        // run.output, which is printed if the exit code is not 0.
        const CommandResult run = testing_support::RunCommand(std::string(VEXOLITE_CLI_PATH) + " apply " +
                                                              PathOf(c.file) + " -o " + output + " --set quantity=0 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        hostkit::Document result;
        ImageFileDetails details;
        ASSERT_TRUE(ReadImageFile(output, result, details, error)) << error;
        // TIFF's resolution tags, PNG's pHYs (in dots per metre), JPEG's JFIF density.
        EXPECT_NEAR(details.dotsPerInchX, 300.0, 0.001);
        EXPECT_NEAR(details.dotsPerInchY, 300.0, 0.001);
        if (c.exactPixels) {
            EXPECT_EQ(result.pixels, input.pixels);
        }
        EXPECT_EQ(result.width, input.width);
        // The profile written into the fixture has to come through unchanged and non-empty.
        EXPECT_EQ(result.iccProfile, input.iccProfile);
        EXPECT_FALSE(result.iccProfile.empty());

        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(output);
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        EXPECT_EQ(ExifText(exif, "Exif.Image.Orientation"), "6");
        if (!std::string(c.file).ends_with(".tif")) {  // a TIFF's are its own tags, read above
            EXPECT_EQ(ExifText(exif, "Exif.Image.XResolution"), "300/1");
            EXPECT_EQ(ExifText(exif, "Exif.Image.ResolutionUnit"), "2");
        }
        EXPECT_EQ(ExifText(exif, "Exif.Image.Artist"), "A. Photographer");
        EXPECT_EQ(ExifText(exif, "Exif.Image.Copyright"), "(c) A. Photographer");
        EXPECT_EQ(ExifText(exif, "Exif.Image.ImageDescription"), "Orion over the ridge");
        EXPECT_EQ(ExifText(exif, "Exif.Photo.ExposureTime"), "30/1");
        // rfind at position 0 tests only that the Software text starts with the program's name,
        // whatever follows it.
        EXPECT_EQ(ExifText(exif, "Exif.Image.Software").rfind("vexolite", 0), 0u) << ExifText(exif, "Exif.Image.Software");
        const auto title = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"));
        // ASSERT stops the test here, so the find below never dereferences end().
        ASSERT_NE(title, image->xmpData().end());
        // Matched as a substring, because the text of a language-alternative value can carry its
        // language qualifier.
        EXPECT_NE(title->toString().find("Orion"), std::string::npos);
        const auto headline = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Headline"));
        ASSERT_NE(headline, image->iptcData().end());
        EXPECT_EQ(headline->toString(), "Orion");
    }
}

}  // namespace
