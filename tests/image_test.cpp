/*
 * Tests image creation, buffer sizing, profile gamma, colour-transform formats, per-pixel reads
 * and writes, edge clamping, linearization, rectangle fills and alpha and mask copies. The
 * ImageTest fixture prepares image state and an sRGB profile in SetUp. Make creates each image
 * into a deque and zeroes it, and TearDown destroys every image before releasing the gamma caches
 * and closing the profile. Pixel access goes through each image's InputImage and OutputImage
 * function pointers, wrapped by Read and Write. ImageReports swaps in log and message callbacks
 * for its lifetime, so a test can check what an operation reported.
 */
#include "image/image.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin_globals.h"
#include "image/profile_gamma.h"
#include "runtime/log_observer.h"
#include "runtime/message_sink.h"
#include "test_support.h"

namespace {

// Records log lines and user messages while it lives.
class ImageReports {
public:
    ImageReports() {
        SetLogObserver(&ImageReports::AppendLine, this);
        // The previous sink and its context are kept here so the destructor can put them back.
        previousSink_ = SetMessageSink(&ImageReports::AppendMessage, this, &previousContext_);
    }
    ~ImageReports() {
        // The log observer is cleared rather than restored, because the previous observer is never
        // kept.
        SetLogObserver(nullptr, nullptr);
        SetMessageSink(previousSink_, previousContext_);
    }
    // Matches any substring of any recorded line, so a short needle can be found inside a longer
    // message; the unsupported-mode test quotes its needles for that reason.
    bool Logged(const std::string &text) const {
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
    std::vector<std::string> messages;  // "title|text"

private:
    // The context is the ImageReports registered in the constructor; the string_view is copied
    // into an owned string.
    static void AppendLine(void *context, std::string_view line) {
        static_cast<ImageReports *>(context)->lines.emplace_back(line);
    }
    // Joins title and text with '|' to form the "title|text" entries; the flags argument is
    // ignored.
    static void AppendMessage(void *context, const char *title, const char *text, uint32_t) {
        static_cast<ImageReports *>(context)->messages.push_back(std::string(title) + "|" + text);
    }
    MessageSinkProc previousSink_;
    void *previousContext_ = nullptr;
};

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::PrepareImageState();
        srgb_ = cmsCreate_sRGBProfile();
    }
    void TearDown() override {
        // Images are destroyed before the gamma caches and tables are released, and the sRGB
        // profile is closed last.
        for (Image &image : images_) DestroyImage(&image);
        ReleaseProfileGammaCache();
        ReleaseGammaTables();
        cmsCloseProfile(srgb_);
    }
    // A width x height image at (left, top), buffer equal to the image rectangle.
    Image *Make(uint32_t mode, int32_t width, int32_t height, bool withMask = false,
                bool edgeClamped = false, cmsHPROFILE profile = nullptr, int32_t left = 0,
                int32_t top = 0) {
        // A deque keeps earlier elements in place on emplace_back, so pointers returned by
        // previous Make calls stay valid for the whole test.
        images_.emplace_back();
        Image *image = &images_.back();
        // Right and bottom are exclusive, so left -5 with width 20 gives right 15.
        ImageRect rect = {left, top, left + width, top + height};
        // EXPECT rather than ASSERT, so a failed creation is reported but the image is still
        // returned.
        EXPECT_TRUE(CreateImage(image, rect, rect, mode, profile, withMask, edgeClamped));
        // Zeroed so every test starts from known contents; the neighbour and mask checks rely on
        // this.
        if (image->pixels.data) std::memset(image->pixels.data, 0, image->pixels.size);
        if (image->maskPlane.data) std::memset(image->maskPlane.data, 0, image->maskPlane.size);
        return image;
    }
    static ImageSample Read(const Image *image, int32_t x, int32_t y) {
        ImageSample sample{};
        image->InputImage(image, &sample, x, y);
        return sample;
    }
    static void Write(Image *image, ImageSample sample, int32_t x, int32_t y) {
        image->OutputImage(image, &sample, x, y);
    }

    cmsHPROFILE srgb_ = nullptr;
    std::deque<Image> images_;
};

// Width 100 rounds up to 112, the next multiple of 16, and one spare row is allocated while
// bufferHeight stays 50. For RGB16 the pixel size is 112 × 51 × 4 × 2 = 45696 bytes, and the mask
// takes one byte per pixel, 5712 bytes.
TEST_F(ImageTest, BufferWidthIsRoundedUpTo16WithOneSpareRow) {
    struct Case {
        uint32_t mode;
        uint64_t bytesPerChannel;
        uint32_t pixelType, pixelFormat;
    };
    const Case cases[] = {
        {IMAGEMODE_GRAY8, 1, PIXELTYPE_UNSIGNED_BYTE, PIXELFORMAT_BGRA},
        {IMAGEMODE_RGB8, 1, PIXELTYPE_UNSIGNED_BYTE, PIXELFORMAT_BGRA},
        {IMAGEMODE_GRAY16, 2, PIXELTYPE_UNSIGNED_SHORT, PIXELFORMAT_RGBA},
        {IMAGEMODE_RGB16, 2, PIXELTYPE_UNSIGNED_SHORT, PIXELFORMAT_RGBA},
        {IMAGEMODE_RGB32F, 4, PIXELTYPE_FLOAT, PIXELFORMAT_RGBA},
        {IMAGEMODE_GRAY32F, 4, PIXELTYPE_FLOAT, PIXELFORMAT_RGBA},
        {IMAGEMODE_LINEAR_RGBA32, 4, PIXELTYPE_UNSIGNED_INT, PIXELFORMAT_RGBA},
        {IMAGEMODE_RGBA_HALF, 2, PIXELTYPE_HALF_FLOAT, PIXELFORMAT_RGBA},
    };
    // Every mode stores four channels, gray modes included.
    for (const Case &c : cases) {
        Image *image = Make(c.mode, 100, 50, true);
        EXPECT_EQ(image->bufferWidth, 112u) << c.mode;
        EXPECT_EQ(image->bufferRect.right, 112) << c.mode;
        EXPECT_EQ(image->bufferRect64.right, 112) << c.mode;
        EXPECT_EQ(image->width, 100) << c.mode;
        EXPECT_EQ(image->height, 50) << c.mode;
        EXPECT_EQ(image->bufferHeight, 50u) << c.mode;
        EXPECT_EQ(image->pixels.size, 112u * 51 * 4 * c.bytesPerChannel) << c.mode;
        EXPECT_EQ(image->maskPlane.size, 112u * 51) << c.mode;
        EXPECT_EQ(image->bytesPerChannel, c.bytesPerChannel) << c.mode;
        EXPECT_EQ(image->channelsPerPixel, 4u) << c.mode;
        EXPECT_EQ(image->pixelType, c.pixelType) << c.mode;
        EXPECT_EQ(image->pixelFormat, c.pixelFormat) << c.mode;
    }
    // Already a multiple of 16, and a rectangle off the origin.
    EXPECT_EQ(Make(IMAGEMODE_RGB8, 32, 4)->bufferRect.right, 32);
    // At left -5, width 20 rounds to 32 counted from the left edge, so bufferRect.right is -5 + 32
    // = 27 while the image rectangle ends at 15.
    Image *shifted = Make(IMAGEMODE_RGB8, 20, 4, false, false, nullptr, -5, 7);
    EXPECT_EQ(shifted->bufferRect.right, 27);
    EXPECT_EQ(shifted->imageRectD.top, 7.0);
    EXPECT_EQ(shifted->imageRect64.right, 15);
}

// Recreating at the same size keeps the pixel buffer. Passing false for the mask frees the mask
// plane, and passing the sRGB profile sets gamma 2.2.
TEST_F(ImageTest, RecreatingReusesBuffersAndDropsTheMaskWhenAsked) {
    Image *image = Make(IMAGEMODE_RGB16, 40, 30, true);
    void *pixels = image->pixels.data;
    ImageRect rect = {0, 0, 40, 30};
    ASSERT_TRUE(CreateImage(image, rect, rect, IMAGEMODE_RGB16, srgb_, false, false));
    EXPECT_EQ(image->pixels.data, pixels);
    EXPECT_EQ(image->maskPlane.data, nullptr);
    EXPECT_EQ(image->maskPlane.size, 0u);
    EXPECT_DOUBLE_EQ(image->gamma, 2.2);
}

TEST_F(ImageTest, ImpossibleSizesFailWithOutOfMemory) {
    // The first rectangle is 2^46 pixels at 16 bytes each for RGB32F, which is 2^50 bytes.
    const ImageRect rects[] = {{0, 0, 1 << 24, 1 << 22},            // a petabyte
                               {0, 0, INT32_MAX - 15, INT32_MAX}};  // overflows 64 bits
    for (const ImageRect &rect : rects) {
        // Cleared before each attempt so CurrentResult reflects only this CreateImage call.
        SetResult(0);
        // Created inside the loop so each case sees exactly its own message.
        ImageReports reports;
        Image image;
        EXPECT_FALSE(CreateImage(&image, rect, rect, IMAGEMODE_RGB32F, nullptr, false, false));
        EXPECT_EQ(CurrentResult(), -108);
        ASSERT_EQ(reports.messages.size(), 1u);
        EXPECT_EQ(reports.messages[0],
                  "Error - Exiting Plug-in|Could not allocate memory for an image.");
        // DestroyImage is called on an image whose creation failed.
        DestroyImage(&image);
    }
    // Reset again so the failure code does not leak into later tests.
    SetResult(0);
}

TEST_F(ImageTest, ProfileGivesTheRoundedGamma) {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE gray18 = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    struct Case {
        cmsHPROFILE profile;
        double gamma;
    };
    // No profile gives gamma 1.0; the sRGB profile gives 2.2 and the 1.8 gray profile gives 1.8.
    const Case cases[] = {{nullptr, 1.0}, {srgb_, 2.2}, {gray18, 1.8}};
    Image *image = Make(IMAGEMODE_RGB8, 4, 4);
    for (const Case &c : cases) {
        // The image was created unclamped; passing true here leaves edgeClamped set.
        ASSERT_TRUE(SetImageProfile(image, c.profile, true));
        EXPECT_DOUBLE_EQ(image->gamma, c.gamma);
        EXPECT_FLOAT_EQ(image->gammaF, float(c.gamma));
        EXPECT_DOUBLE_EQ(image->inverseGamma, 1.0 / c.gamma);
        EXPECT_EQ(image->gammaTables.gamma, image->gamma);
        EXPECT_TRUE(image->edgeClamped);
    }
    ReleaseProfileGammaCache();
    cmsCloseProfile(gray18);
}

TEST_F(ImageTest, ColorTransformFormatFollowsTheMode) {
    struct Case {
        uint32_t mode, format;
    };
    // LINEAR_RGBA32 returns 0, meaning no transform format; the other expected values are compared
    // only as raw numbers.
    const Case cases[] = {{IMAGEMODE_GRAY8, 0x30189},      {IMAGEMODE_RGB8, 0x44499},
                          {IMAGEMODE_GRAY16, 0x3018A},     {IMAGEMODE_RGB16, 0x4009A},
                          {IMAGEMODE_RGB32F, 0x44009C},    {IMAGEMODE_GRAY32F, 0x43018C},
                          {IMAGEMODE_RGBA_HALF, 0x44009A}, {IMAGEMODE_LINEAR_RGBA32, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(GetImageColorTransform(Make(c.mode, 1, 1)), c.format) << c.mode;
    // With pixelFormat changed from BGRA to RGBA, the same RGB8 mode yields a different format, so
    // the result depends on pixelFormat as well as mode.
    Image *rgba = Make(IMAGEMODE_RGB8, 1, 1);
    rgba->pixelFormat = PIXELFORMAT_RGBA;
    EXPECT_EQ(GetImageColorTransform(rgba), 0x40099u);
}

// Write then read one sample in every mode; each tolerance is about one step of the mode's
// storage at the values used.
TEST_F(ImageTest, SampleSurvivesWriteAndReadInEveryMode) {
    struct Case {
        uint32_t mode;
        bool gray;
        uint32_t colourTolerance, alphaTolerance;
    };
    const Case cases[] = {
        {IMAGEMODE_GRAY8, true, 0x10000, 0x1010101}, {IMAGEMODE_RGB8, false, 0x10000, 0x1010101},
        {IMAGEMODE_GRAY16, true, 0x100, 0x8000},     {IMAGEMODE_RGB16, false, 0x100, 0x8000},
        {IMAGEMODE_RGB32F, false, 2, 0x200},         {IMAGEMODE_GRAY32F, true, 2, 0x200},
        {IMAGEMODE_LINEAR_RGBA32, false, 0, 0},      {IMAGEMODE_RGBA_HALF, false, 0x4000, 0x200000},
    };
    // Colour components use 0xFFFFFF as full scale, as in the other tests here, while alpha and
    // mask use the wider kFullFraction scale.
    const ImageSample written = {0x400000, 0x800000, 0xC00000, 0x80000000, 0x40000000};
    for (const Case &c : cases) {
        Image *image = Make(c.mode, 8, 4, true, false, srgb_);
        Write(image, written, 3, 2);
        ImageSample read = Read(image, 3, 2);
        // Gray modes keep one colour value, so green and blue read back as the red that was
        // written.
        uint32_t green = c.gray ? written.red : written.green;
        uint32_t blue = c.gray ? written.red : written.blue;
        EXPECT_NEAR(read.red, written.red, c.colourTolerance) << c.mode;
        EXPECT_NEAR(read.green, green, c.colourTolerance) << c.mode;
        EXPECT_NEAR(read.blue, blue, c.colourTolerance) << c.mode;
        EXPECT_NEAR(read.alpha, written.alpha, c.alphaTolerance) << c.mode;
        // One tolerance serves every mode because the mask plane holds a single byte per pixel in
        // each of them.
        EXPECT_NEAR(read.mask, written.mask, 0x1010101) << c.mode;
        // Neighbours stay untouched.
        ImageSample neighbour = Read(image, 4, 2);
        EXPECT_EQ(neighbour.red, 0u) << c.mode;
        EXPECT_EQ(neighbour.mask, 0u) << c.mode;
    }
}

// Reading a stored value and writing it back must not change it.
TEST_F(ImageTest, StoredValuesSurviveReadAndWriteBack) {
    Image *image8 = Make(IMAGEMODE_RGB8, 256, 1, false, false, srgb_);
    auto *bytes = static_cast<uint8_t *>(image8->pixels.data);
    // Channels 0 to 2 of each pixel get the value x, so every 8-bit level from 0 to 255 is read
    // through the sRGB gamma and written back.
    for (int x = 0; x < 256; ++x) bytes[4 * x] = bytes[4 * x + 1] = bytes[4 * x + 2] = uint8_t(x);
    for (int x = 0; x < 256; ++x) Write(image8, Read(image8, x, 0), x, 0);
    // Only channel 1 is checked; any level that failed to round-trip would show here.
    for (int x = 0; x < 256; ++x) ASSERT_EQ(bytes[4 * x + 1], x);

    // 16-bit values below about 1/64 of full scale share linear values at gamma 2.2.
    Image *image16 = Make(IMAGEMODE_GRAY16, 16, 1, false, false, srgb_);
    auto *words = static_cast<uint16_t *>(image16->pixels.data);
    // Starts at 1024, which is 65536/64. Lower values share linear values and could not all come
    // back exactly.
    for (uint32_t value = 1024; value < 65536; ++value) {
        words[0] = uint16_t(value);
        Write(image16, Read(image16, 0, 0), 0, 0);
        ASSERT_EQ(words[0], value);
    }
}

TEST_F(ImageTest, ClampedReadsTakeTheEdgeColourWithoutAlphaOrMask) {
    // The image covers x 10 to 25 and y 20 to 27; the two writes land on its top-left and
    // bottom-right corners.
    Image *image = Make(IMAGEMODE_RGB8, 16, 8, true, true, srgb_, 10, 20);
    Write(image, {0xFFFFFF, 0x800000, 0, kFullFraction, kFullFraction}, 10, 20);
    Write(image, {0, 0, 0xFFFFFF, kFullFraction, kFullFraction}, 25, 27);

    ImageSample corner = Read(image, 10, 20);
    // Point (9,19) lies outside the top-left corner. It takes the corner's colour but reads alpha
    // and mask as 0, unlike the corner itself.
    ImageSample outside = Read(image, 9, 19);
    EXPECT_EQ(outside.red, corner.red);
    EXPECT_EQ(outside.green, corner.green);
    EXPECT_EQ(outside.alpha, 0u);
    EXPECT_EQ(outside.mask, 0u);
    EXPECT_EQ(corner.alpha, kFullFraction);
    // (1000,1000) clamps to the bottom-right corner, whose blue was written full.
    EXPECT_EQ(Read(image, 1000, 1000).blue, 0xFFFFFFu);

    std::vector<uint8_t> before(static_cast<uint8_t *>(image->pixels.data),
                                static_cast<uint8_t *>(image->pixels.data) + image->pixels.size);
    const ImageSample white = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, kFullFraction, kFullFraction};
    // Each point lies just outside one edge: left, right, above and below. The memcmp shows all
    // four writes were dropped.
    for (auto [x, y] : {std::pair{9, 20}, {26, 20}, {10, 19}, {10, 28}}) Write(image, white, x, y);
    EXPECT_EQ(std::memcmp(before.data(), image->pixels.data, before.size()), 0);
}

TEST_F(ImageTest, UnchangedComponentsKeepTheirChannels) {
    Image *image = Make(IMAGEMODE_RGB8, 4, 1, true);
    auto *p = static_cast<uint8_t *>(image->pixels.data);
    p[3] = 77;
    static_cast<uint8_t *>(image->maskPlane.data)[0] = 99;
    // kUnchanged in green, alpha and mask leaves those channels as they were; red and blue are
    // written.
    Write(image, {0xFFFFFF, kUnchanged, 0, kUnchanged, kUnchanged}, 0, 0);
    // RGB8 stores BGRA, so byte 2 is red, byte 1 green, byte 0 blue and byte 3 alpha.
    EXPECT_EQ(p[2], 255);  // red
    EXPECT_EQ(p[1], 0);    // green left as it was
    EXPECT_EQ(p[0], 0);    // blue
    EXPECT_EQ(p[3], 77);
    EXPECT_EQ(static_cast<uint8_t *>(image->maskPlane.data)[0], 99);
}

// Without a mask plane every pixel reads mask kFullFraction, even the one just written with mask
// 0.
TEST_F(ImageTest, MaskIsFullWithoutAMaskPlane) {
    Image *image = Make(IMAGEMODE_RGB8, 20, 3);
    Write(image, {1, 2, 3, 0, 0}, 5, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(Read(image, x, y).mask, kFullFraction);
}

TEST_F(ImageTest, OverRangeColourSaturatesIntegerChannels) {
    // Green at 0xFFFFFFFE is far above the 0xFFFFFF full scale and must saturate rather than wrap.
    const ImageSample bright = {0xFFFFFF, 0xFFFFFFFE, 0, 0, 0};
    Image *image8 = Make(IMAGEMODE_RGB8, 1, 1, false, false, srgb_);
    Write(image8, bright, 0, 0);
    auto *bytes = static_cast<uint8_t *>(image8->pixels.data);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[0], 0);

    Image *image16 = Make(IMAGEMODE_RGB16, 1, 1, false, false, srgb_);
    Write(image16, bright, 0, 0);
    auto *words = static_cast<uint16_t *>(image16->pixels.data);
    // RGB16 stores RGBA order, so word 0 is red and word 1 is green.
    EXPECT_EQ(words[0], 65535);
    EXPECT_EQ(words[1], 65535);
    EXPECT_EQ(words[2], 0);

    Image *floats = Make(IMAGEMODE_RGB32F, 1, 1, false, false, srgb_);
    Write(floats, bright, 0, 0);
    // The float store also tops out at 1.0 for the over-range green.
    EXPECT_EQ(static_cast<float *>(floats->pixels.data)[1], 1.0f);
}

TEST_F(ImageTest, UnsupportedModesReportAndDoNothing) {
    struct Case {
        uint32_t mode;
        const char *readMessage, *writeMessage;
    };
    // Quoted as the log line quotes them, so that one message is not found inside another.
    const Case cases[] = {
        {2, "'InputImage mode not implemented.'", "'InputImage mode not yet implemented.'"},
        {40, "'Invalid InputImage mode.'", "'Unrecognized image mode.'"}};
    for (const Case &c : cases) {
        ImageReports reports;
        Image *image = Make(c.mode, 4, 4);
        EXPECT_EQ(image->bytesPerChannel, 1u);
        ImageSample sample = {1, 2, 3, 4, 5};
        // InputImage is called directly so the sample keeps its non-zero start; red still being 1
        // shows the read left it untouched.
        image->InputImage(image, &sample, 0, 0);
        EXPECT_EQ(sample.red, 1u);
        Write(image, {9, 9, 9, 9, 9}, 0, 0);
        EXPECT_EQ(static_cast<uint8_t *>(image->pixels.data)[0], 0);
        EXPECT_TRUE(reports.Logged(c.readMessage)) << c.mode;
        EXPECT_TRUE(reports.Logged(c.writeMessage)) << c.mode;
        // The extra error line appears only for the unrecognized mode.
        EXPECT_EQ(reports.Logged("Error:  Unrecognized image mode."), c.mode == 40);
    }
}

TEST_F(ImageTest, LinearizingConvertsOnceAndThenChangesNothing) {
    Image *image8 = Make(IMAGEMODE_RGB8, 256, 2, false, false, srgb_);
    auto *bytes = static_cast<uint8_t *>(image8->pixels.data);
    // Channels 0 to 3, alpha included, are set to x, so the test can confirm that linearizing
    // leaves alpha alone.
    for (int x = 0; x < 256; ++x)
        bytes[4 * x] = bytes[4 * x + 1] = bytes[4 * x + 2] = bytes[4 * x + 3] = uint8_t(x);
    std::vector<uint32_t> lightBefore;
    for (int x = 0; x < 256; ++x) lightBefore.push_back(Read(image8, x, 0).red);

    // The stored levels are converted to linear light and the gamma fields become 1.0.
    LinearizeImage(image8);
    EXPECT_EQ(image8->gamma, 1.0);
    EXPECT_EQ(image8->inverseGammaF, 1.0f);
    EXPECT_EQ(image8->gammaTables.gamma, 1.0);
    for (int x = 0; x < 256; ++x) {
        // Each level v becomes round((v/255)^2.2 × 255); for v = 128 that is 0.2195 × 255 + 0.5,
        // stored as 56.
        ASSERT_EQ(bytes[4 * x + 1], uint8_t(std::pow(x / 255.0, 2.2) * 255 + 0.5)) << x;
        ASSERT_EQ(bytes[4 * x + 3], x);  // alpha untouched
        // Reading back gives nearly the same light as before, within one 8-bit step of 0xFFFFFF.
        ASSERT_NEAR(Read(image8, x, 0).red, lightBefore[x], 0xFFFFFF / 255) << x;
    }
    std::vector<uint8_t> once(bytes, bytes + image8->pixels.size);
    // With gamma already 1.0 a second call changes no byte.
    LinearizeImage(image8);
    EXPECT_EQ(std::memcmp(once.data(), bytes, once.size()), 0);

    Image *image16 = Make(IMAGEMODE_GRAY16, 4, 1, false, false, srgb_);
    auto *words = static_cast<uint16_t *>(image16->pixels.data);
    words[0] = words[1] = words[2] = 32768;
    LinearizeImage(image16);
    // 32768 becomes (32768/65535)^2.2 × 65535 + 0.5, stored as 14263.
    EXPECT_EQ(words[0], uint16_t(std::pow(32768 / 65535.0, 2.2) * 65535 + 0.5));
}

// Float pixels are not linearized. The function logs the pixel type and leaves the data and the
// 2.2 gamma as they were.
TEST_F(ImageTest, LinearizingFloatPixelsIsRefused) {
    Image *image = Make(IMAGEMODE_RGB32F, 4, 1, false, false, srgb_);
    static_cast<float *>(image->pixels.data)[0] = 0.5f;
    ImageReports reports;
    LinearizeImage(image);
    EXPECT_TRUE(reports.Logged("Pixel type 0x1406 is not recognized in function LinearizeImage."));
    EXPECT_EQ(static_cast<float *>(image->pixels.data)[0], 0.5f);
    EXPECT_DOUBLE_EQ(image->gamma, 2.2);
}

TEST_F(ImageTest, FillWritesOpaqueBlackDirectlyAndMergesUnchangedComponents) {
    for (uint32_t mode : {IMAGEMODE_RGB8, IMAGEMODE_RGB16}) {
        Image *image = Make(mode, 16, 4, true, false, srgb_);
        std::memset(image->pixels.data, 0x77, image->pixels.size);
        // Rectangle {1,1,3,3} has exclusive right and bottom, so it covers x 1 to 2 and y 1 to 2.
        FillImageRect(image, {0, 0, 0, kFullFraction, kFullFraction}, {1, 1, 3, 3});
        ImageSample inside = Read(image, 2, 2);
        EXPECT_EQ(inside.red, 0u);
        EXPECT_EQ(inside.alpha, kFullFraction);
        EXPECT_EQ(inside.mask, kFullFraction);
        // Pixel (3,2) lies outside the fill, so its mask keeps Make's zero and its colour keeps
        // the 0x77 fill bytes.
        EXPECT_EQ(Read(image, 3, 2).mask, 0u) << "outside the rectangle";
        EXPECT_NE(Read(image, 3, 2).red, 0u);
    }

    Image *image = Make(IMAGEMODE_RGB8, 16, 4, false, false, srgb_);
    auto *bytes = static_cast<uint8_t *>(image->pixels.data);
    for (int x = 0; x < 16; ++x) bytes[4 * x + 3] = uint8_t(x);
    // The rectangle is clipped to the image. Red is written full everywhere, while kUnchanged
    // alpha keeps each pixel's own alpha x.
    FillImageRect(image, {0xFFFFFF, 0, 0, kUnchanged, kFullFraction}, {-4, -4, 40, 40});
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(bytes[4 * x + 2], 255);
        EXPECT_EQ(bytes[4 * x + 3], x);
    }
}

TEST_F(ImageTest, AlphaCopiesConvertBetweenSampleWidths) {
    Image *source = Make(IMAGEMODE_RGB8, 4, 1);
    const uint8_t alphas[4] = {0, 1, 128, 255};
    for (int x = 0; x < 4; ++x) static_cast<uint8_t *>(source->pixels.data)[4 * x + 3] = alphas[x];
    // Each 8-bit alpha is compared with its fraction8 table value; the tolerance is widest for
    // half floats and wider for 32-bit floats than for integer modes.
    const FixedTables &fixed = GetFixedTables();
    for (uint32_t mode : {IMAGEMODE_RGB8, IMAGEMODE_RGB16, IMAGEMODE_RGB32F,
                          IMAGEMODE_LINEAR_RGBA32, IMAGEMODE_RGBA_HALF}) {
        Image *destination = Make(mode, 4, 1);
        CopyImageAlpha(source, destination, 0, 0, {0, 0, 4, 1});
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(
                Read(destination, x, 0).alpha, fixed.fraction8[alphas[x]],
                mode == IMAGEMODE_RGBA_HALF ? 0x400000 : (mode == IMAGEMODE_RGB32F ? 256 : 1))
                << mode << " " << x;
    }

    Image *floats = Make(IMAGEMODE_RGB32F, 2, 1);
    // Float index 3 is pixel 0's alpha and index 7 is pixel 1's alpha.
    static_cast<float *>(floats->pixels.data)[3] = 0.5f;
    static_cast<float *>(floats->pixels.data)[7] = 1.0f;
    Image *bytes = Make(IMAGEMODE_RGB8, 2, 1);
    CopyImageAlpha(floats, bytes, 0, 0, {0, 0, 2, 1});
    // 0.5 × 255 = 127.5 is stored as 127, and 1.0 gives 255.
    EXPECT_EQ(static_cast<uint8_t *>(bytes->pixels.data)[3], 127);
    EXPECT_EQ(static_cast<uint8_t *>(bytes->pixels.data)[7], 255);
}

TEST_F(ImageTest, AlphaCopyClipsAndHandlesOverlapInOneImage) {
    Image *image = Make(IMAGEMODE_RGB8, 8, 2);
    auto *bytes = static_cast<uint8_t *>(image->pixels.data);
    for (int x = 0; x < 8; ++x) bytes[4 * x + 3] = uint8_t(10 * (x + 1));
    // Shift the first row's alpha one pixel right, onto itself.
    CopyImageAlpha(image, image, 0, 0, {1, 0, 9, 1});
    const uint8_t shifted[8] = {10, 10, 20, 30, 40, 50, 60, 70};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(bytes[4 * x + 3], shifted[x]) << x;

    // A source point outside the image copies only the overlapping part.
    Image *other = Make(IMAGEMODE_RGB8, 8, 2);
    // Destination x maps to source x - 6, so x 0 to 5 would read outside the image and keep 0.
    // Destination row 1 reads source row 0, so x 6 and 7 take the shifted 10 and 10.
    CopyImageAlpha(image, other, -6, 0, {0, 1, 8, 2});
    // RowBytes moves the pointer to the start of row 1.
    auto *otherBytes = static_cast<uint8_t *>(other->pixels.data) + RowBytes(other);
    EXPECT_EQ(otherBytes[4 * 5 + 3], 0);
    EXPECT_EQ(otherBytes[4 * 6 + 3], 10);
    EXPECT_EQ(otherBytes[4 * 7 + 3], 10);
}

TEST_F(ImageTest, MaskCopiesMapRegionsAndFillWhenTheSourceHasNone) {
    Image *source = Make(IMAGEMODE_RGB8, 16, 4, true);
    auto *mask = static_cast<uint8_t *>(source->maskPlane.data);
    // The mask rows are 16 bytes apart, so mask[16*y] is column 0 of row y.
    for (int y = 0; y < 4; ++y) mask[16 * y] = uint8_t(y + 1);

    // Rows shift down onto themselves: a forward copy would repeat row 0.
    CopyImageMask(source, {0, 0, 16, 3}, source, {0, 1, 16, 4});
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[16], 1);
    EXPECT_EQ(mask[32], 2);
    EXPECT_EQ(mask[48], 3);

    Image *destination = Make(IMAGEMODE_RGB16, 16, 4, true);
    // The source rows run from 2 to 5, but only rows 2 and 3 exist. They land in destination rows
    // 0 and 1 at column 5, holding the 2 and 3 left by the shift.
    CopyImageMask(source, {0, 2, 4, 6}, destination, {5, 0, 9, 4});
    auto *copied = static_cast<uint8_t *>(destination->maskPlane.data);
    EXPECT_EQ(copied[5], 2);
    EXPECT_EQ(copied[16 + 5], 3);
    EXPECT_EQ(copied[32 + 5], 0) << "source rows beyond the image are not copied";

    Image *unmasked = Make(IMAGEMODE_RGB8, 16, 4);
    // A source without a mask plane fills the destination region with 255, and column 2 outside
    // the region stays 0.
    CopyImageMask(unmasked, {0, 0, 2, 2}, destination, {0, 0, 2, 2});
    EXPECT_EQ(copied[0], 255);
    EXPECT_EQ(copied[17], 255);
    EXPECT_EQ(copied[2], 0);
}

}  // namespace
