// An image file read on a thread while the filter starts: the document is shaped from the
// header at once and takes the file's pixels on Wait; a file the header cannot describe alone
// is left to the whole read, and a read that fails says why on Wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files/background_image_read.h"
#include "files/image_files.h"
#include "hostkit/filter_abi.h"
#include "temp_environment.h"
#include "test_support.h"

namespace {

using testing_support::WriteBytes;

// A 16 x 16 gray TIFF whose header is whole and whose pixels are cut off at half.
void WriteTiffCutInsideThePixels(const std::string &path) { testing_support::WriteGrayTiffCutInsideThePixels(path, 16, 128); }

class BackgroundImageReadTest : public ::testing::Test {
protected:
    std::string Field(const std::string &name, const std::string &options) {
        const std::string path = folder_.path() + "/" + name;
        const std::string command = std::string(VEXOLITE_STARFIELD_PATH) + " " + path + " " + options + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    testing_support::TemporaryFolder folder_;
};

TEST_F(BackgroundImageReadTest, TheHeaderShapesTheDocumentAndWaitBringsThePixelsOfTheWholeRead) {
    const std::string path = Field("field.tif", "--width 300 --height 200 --stars 30 --seed 4 --depth 16");
    hostkit::Document whole;
    std::string error;
    ASSERT_TRUE(ReadImageFile(path, whole, error)) << error;

    hostkit::Document doc;
    ImageFileDetails details;
    BackgroundImageRead read;
    ASSERT_TRUE(read.Start(path, doc, details, ImageReadLimits{}));
    EXPECT_EQ(doc.width, 300);
    EXPECT_EQ(doc.height, 200);
    EXPECT_EQ(doc.imageMode, plugInModeRGB48);
    EXPECT_EQ(doc.iccProfile, whole.iccProfile);
    ASSERT_TRUE(read.Wait()) << read.error();
    EXPECT_EQ(doc.pixels, whole.pixels);
    EXPECT_TRUE(read.Wait());  // the same answer again, the pixels kept
    EXPECT_EQ(doc.pixels, whole.pixels);
}

TEST_F(BackgroundImageReadTest, ACutFileIsShapedAndItsReadFailsOnWaitNamingTheFile) {
    const std::string path = folder_.path() + "/cut.tif";
    WriteTiffCutInsideThePixels(path);
    hostkit::Document doc;
    ImageFileDetails details;
    BackgroundImageRead read;
    ASSERT_TRUE(read.Start(path, doc, details, ImageReadLimits{}));
    EXPECT_EQ(doc.width, 16);
    EXPECT_FALSE(read.Wait());
    EXPECT_FALSE(read.Wait());
    EXPECT_NE(read.error().find(path + ": cannot read the image data; the file may be truncated"), std::string::npos)
        << read.error();
    EXPECT_TRUE(doc.pixels.empty());
}

// Files whose pixels the filter must not start without are left to the whole read (Start false,
// the document untouched); so is a header that would be refused, which the whole read reports.
TEST_F(BackgroundImageReadTest, FilesTheHeaderCannotServeAreLeftToTheWholeRead) {
    const std::string cutBeforeDirectory = folder_.path() + "/no-directory.tif";
    {
        const std::string field = Field("small.tif", "--width 64 --height 64 --stars 4 --seed 1 --depth 8");
        std::ifstream in(field, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        bytes.resize(bytes.size() / 2);  // libtiff writes the directory last: it is cut off
        WriteBytes(cutBeforeDirectory, bytes);
    }
    const struct {
        const char *what;
        std::string path;
    } cases[] = {
        {"PNG", Field("field.png", "--width 40 --height 30 --stars 3 --seed 2 --depth 8")},
        {"float TIFF", Field("float.tif", "--width 40 --height 30 --stars 3 --seed 2 --depth 32")},
        {"TIFF without its directory", cutBeforeDirectory},
        {"missing file", folder_.path() + "/missing.tif"},
    };
    for (const auto &c : cases) {
        hostkit::Document doc;
        doc.width = 99;
        ImageFileDetails details;
        BackgroundImageRead read;
        EXPECT_FALSE(read.Start(c.path, doc, details, ImageReadLimits{})) << c.what;
        EXPECT_FALSE(read.started()) << c.what;
        EXPECT_EQ(doc.width, 99) << c.what;
        EXPECT_TRUE(read.Wait()) << c.what;  // nothing pending
    }
}

}  // namespace
