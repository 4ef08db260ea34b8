// The display side: monitor profiles published by the X server and their cache, the sRGB
// fall-back without a display, and colours converted for the preview.
#include <gtest/gtest.h>

#include <cerrno>
#include <lcms2.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "color/display_colors.h"
#include "color/display_profile.h"
#include "color/transform_cache.h"
#include "color_test_support.h"
#include "test_support.h"

// Passed to posix_spawnp so that Xvfb inherits the test's environment.
extern char **environ;

namespace {

using color_testing::ColorStateTest;

// An X server of our own for one test, stopped by its process id.
class PrivateXServer {
public:
    // Xvfb picks a free display number itself and writes it to the pipe.
    PrivateXServer() {
        int pipeEnds[2];
        // If the pipe cannot be made, the object stays without a display and the tests that use it
        // skip.
        if (pipe(pipeEnds) != 0) return;
        // Xvfb receives the number of the write end, which it inherits through the spawn.
        const std::string fd = std::to_string(pipeEnds[1]);
        const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                              "-screen", "0", "64x64x24", nullptr};
        // A failed spawn leaves pid_ at 0, so the destructor sends no signal.
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
            pid_ = 0;
        // The parent closes its copy of the write end, so read returns 0 instead of blocking if
        // Xvfb exits without writing.
        close(pipeEnds[1]);
        // The buffer is zeroed and read fills at most 15 bytes, so the text always ends in a
        // terminator for atoi.
        char number[16] = {};
        ssize_t length = 0;
        if (pid_ > 0) {
            do length = read(pipeEnds[0], number, sizeof number - 1);
            while (length < 0 && errno == EINTR);  // a child of an earlier test ended meanwhile
        }
        close(pipeEnds[0]);
        // On failure name_ stays empty and display_ stays null.
        if (length <= 0) return;
        // atoi stops at the newline that follows the number.
        name_ = ":" + std::to_string(std::atoi(number));
        display_ = XOpenDisplay(name_.c_str());
    }
    // Our connection is closed before the server is stopped; waitpid then reaps the child so it
    // does not linger into later tests.
    ~PrivateXServer() {
        if (display_) XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Display *display() const { return display_; }
    const std::string &name() const { return name_; }
    // Replaces the named property on the root window with the profile's bytes as 8-bit CARDINAL
    // data. It first asks Little CMS for the size, then saves into a buffer of that size. XSync
    // makes sure the property is in place before code under test reads it over its own connection.
    void Publish(const std::string &atom, cmsHPROFILE profile) {
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(profile, nullptr, &size);
        std::vector<uint8_t> bytes(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
        XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, atom.c_str(), False),
                        XA_CARDINAL, 8, PropModeReplace, bytes.data(), int(bytes.size()));
        XSync(display_, False);
    }

private:
    pid_t pid_ = 0;
    Display *display_ = nullptr;
    std::string name_;
};

class DisplayProfiles : public ColorStateTest {};

TEST_F(DisplayProfiles, WithoutADisplayTheStandardProfileWithGamma22StandsIn) {
    testing_support::ReportRecorder recorder;
    unsetenv("DISPLAY");
    // With DISPLAY unset no monitor handle can be obtained, yet initialization still succeeds.
    EXPECT_TRUE(InitializeDisplayColorConversion(0));
    double gamma = 0.0;
    EXPECT_EQ(GetDisplayProfile(&gamma), GetStandardProfile());
    EXPECT_EQ(gamma, 2.2);
    EXPECT_TRUE(recorder.LogContains("Could not get a handle for the current monitor."));
}

TEST_F(DisplayProfiles, MonitorProfilesComeFromTheRootWindowAndA17thIsNotCached) {
    PrivateXServer server;
    if (server.display() == nullptr) GTEST_SKIP() << "no Xvfb to publish monitor profiles on";
    setenv("DISPLAY", server.name().c_str(), 1);
    // Monitor n publishes a profile of gamma 1.2 + 0.1 n.
    for (int n = 0; n < 17; ++n) {
        cmsHPROFILE profile = color_testing::GammaRgbProfile(1.2 + 0.1 * n, color_testing::kSrgbPrimaries);
        // Monitor 0 publishes the unsuffixed atom and each later monitor n publishes
        // "_ICC_PROFILE_n", 17 in all.
        server.Publish(n == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(n), profile);
        cmsCloseProfile(profile);
    }
    testing_support::ReportRecorder recorder;

    // The proxy window's monitor: without a window, the first one.
    ASSERT_TRUE(InitializeDisplayColorConversion(0));
    double gamma = 0.0;
    cmsHPROFILE first = GetDisplayProfile(&gamma);
    // Handle n reads the profile published by monitor n − 1, so handle 1 has gamma 1.2 and handle
    // 16 has gamma 2.7.
    EXPECT_NE(first, GetStandardProfile());
    EXPECT_NEAR(gamma, 1.2, 0.01);

    for (MonitorHandle monitor = 1; monitor <= 16; ++monitor) {
        cmsHPROFILE profile = GetDisplayProfileOfMonitor(monitor, &gamma);
        EXPECT_NE(profile, GetStandardProfile()) << monitor;
        EXPECT_NEAR(gamma, 1.2 + 0.1 * double(monitor - 1), 0.01) << monitor;
    }
    // Asking for handle 1 again returns the identical pointer, so no new profile was loaded.
    EXPECT_EQ(GetDisplayProfileOfMonitor(1, &gamma), first);  // cached
    EXPECT_FALSE(recorder.LogContains("The display profile cache is full."));

    // Handle 17 has a published profile (gamma 2.8) but the 16 entries are taken, so sRGB with
    // gamma 2.2 is returned and the log says the cache is full.
    EXPECT_EQ(GetDisplayProfileOfMonitor(17, &gamma), GetStandardProfile());
    EXPECT_EQ(gamma, 2.2);
    EXPECT_TRUE(recorder.LogContains("The display profile cache is full."));

    // A monitor that publishes nothing.
    ReleaseDisplayProfiles();
    EXPECT_EQ(GetDisplayProfileOfMonitor(40, &gamma), GetStandardProfile());
    EXPECT_TRUE(recorder.LogContains("Could not get a display color profile for the current monitor."));
    // Releasing the profiles and unsetting DISPLAY keeps later tests from seeing this server,
    // which is stopped when the test ends.
    ReleaseDisplayProfiles();
    unsetenv("DISPLAY");
}

// The bytes of `profile` with the data offset of its tag `tag` pointed past the end.
std::vector<uint8_t> WithTagPointingOutside(cmsHPROFILE profile, uint32_t tag) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    // ICC numbers are big-endian, most significant byte first.
    const auto read32 = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    // The tag count sits right after the 128-byte header, and each 12-byte tag entry holds a
    // signature, an offset and a size. The offset of the matching tag becomes 0x7f7f7f7f, far past
    // the end of the profile.
    for (uint32_t i = 0, count = read32(128); i < count; ++i)
        if (read32(132 + 12 * i) == tag)
            for (int b = 0; b < 4; ++b) bytes[132 + 12 * i + 4 + b] = 0x7f;
    return bytes;
}

// A monitor profile that cannot take the preview's colours (gray, Lab, an abstract profile, a
// tone curve tag that points outside the profile) is replaced by sRGB with one log line each:
// the preview goes on, never an error.
TEST_F(DisplayProfiles, MonitorProfilesThatCannotServeFallBackToTheStandardProfile) {
    PrivateXServer server;
    if (server.display() == nullptr) GTEST_SKIP() << "no Xvfb to publish monitor profiles on";
    setenv("DISPLAY", server.name().c_str(), 1);
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // An abstract profile, which is not a device profile.
    cmsHPROFILE abstract = cmsCreateBCHSWabstractProfile(17, 0, 1, 0, 0, 5000, 5000);
    cmsHPROFILE wide = color_testing::GammaRgbProfile(1.8, color_testing::kSrgbPrimaries);
    server.Publish("_ICC_PROFILE", gray);
    server.Publish("_ICC_PROFILE_1", lab);
    server.Publish("_ICC_PROFILE_2", abstract);
    // Only the green tone curve's offset is damaged; the header and the tag table stay readable.
    const std::vector<uint8_t> damaged = WithTagPointingOutside(wide, cmsSigGreenTRCTag);
    XChangeProperty(server.display(), DefaultRootWindow(server.display()), XInternAtom(server.display(), "_ICC_PROFILE_3", False),
                    XA_CARDINAL, 8, PropModeReplace, damaged.data(), int(damaged.size()));
    XSync(server.display(), False);
    // The profiles can be closed here because the server now holds copies of their bytes.
    for (cmsHPROFILE p : {gray, lab, abstract, wide}) cmsCloseProfile(p);

    testing_support::ReportRecorder recorder;
    // Handles 1 to 4 read the gray, Lab, abstract and damaged profiles in that order; each must
    // fall back to sRGB with gamma 2.2.
    for (MonitorHandle monitor = 1; monitor <= 4; ++monitor) {
        double gamma = 0.0;
        EXPECT_EQ(GetDisplayProfileOfMonitor(monitor, &gamma), GetStandardProfile()) << monitor;
        EXPECT_EQ(gamma, 2.2) << monitor;
    }
    EXPECT_TRUE(recorder.LogContains("The monitor's color profile cannot be used (it is not an RGB profile); sRGB is used instead."));
    EXPECT_TRUE(recorder.LogContains("The monitor's color profile cannot be used (it is not a device profile); sRGB is used instead."));
    ReleaseDisplayProfiles();
    unsetenv("DISPLAY");
}

class DisplayColors : public ColorStateTest {};

// Each shift brings the largest channel into 16 bits: 0xFFFFFF >> 8, 0xFFFFFFF >> 12 and
// 0xFFFFFFFF >> 16 all give 0xFFFF. The multiplier is 2 to the power of (shift − 8), namely 1, 16
// or 256.
TEST_F(DisplayColors, ReductionFollowsTheLargestChannel) {
    struct Case {
        uint32_t r, g, b, shift, multiplier;
    } cases[] = {
        {0, 0, 0, 8, 1},
        {0xFFFFFF, 5, 0, 8, 1},
        {0x1000000, 0, 0, 12, 16},
        {0, 0xFFFFFFF, 0, 12, 16},
        {0, 0, 0x10000000, 16, 256},
        {0xFFFFFFFE, 1, 1, 16, 256},
    };
    for (const Case &c : cases) {
        const ColorReduction reduction = ChooseColorReduction(c.r, c.g, c.b);
        EXPECT_EQ(reduction.shift, c.shift) << std::hex << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(reduction.multiplier, c.multiplier);
    }
}

TEST_F(DisplayColors, OverRangeLightKeepsItsRatioThroughTheDisplayTransform) {
    // A display in the linear working space: the transform is nearly the identity, so the
    // converted value is the input whatever reduction it went through.
    cmsHTRANSFORM transform = GetColorTransform(GetLinearWorkingProfile(), TYPE_RGB_16,
                                                GetLinearWorkingProfile(), TYPE_RGB_16);
    ASSERT_NE(transform, nullptr);
    GammaTables linear;
    ASSERT_TRUE(GetGammaTables(1.0, &linear));
    // These values cover all three reduction bands, from shift 8 (0x400000) to shift 16
    // (0xC0000000).
    for (uint32_t value : {0x400000u, 0xFFFFFFu, 0x3000000u, 0x9000000u, 0x20000000u, 0xC0000000u}) {
        ImageSample color{value, value / 2, value / 4, kFullFraction, 0};
        ConvertColorForDisplay(&color, transform, &linear);
        EXPECT_NEAR(double(color.red) / value, 1.0, 0.002) << std::hex << value;
        EXPECT_NEAR(double(color.green) / (value / 2), 1.0, 0.004) << std::hex << value;
        EXPECT_EQ(color.alpha, kFullFraction);
    }
    // Alpha premultiplies; without a transform that is all.
    ImageSample half{0x800000, 0x400000, 0, 0x7FFFFFFF, 0};
    ConvertColorForDisplay(&half, nullptr, &linear);
    EXPECT_EQ(half.red, 0x400000u);
    EXPECT_EQ(half.green, 0x200000u);
    EXPECT_EQ(half.alpha, kFullFraction);
}

TEST_F(DisplayColors, TemplateColoursAreWeightedConvertedAndScaledBack) {
    ShapePixelColor pixels[] = {
        {0xFFFFFFFE, 0x80000000, 0x10000000, 0x7FFFFFFF},  // shift 16 after weighting
        {0x08000000, 0x04000000, 0x02000000, 0xFFFFFFFE},  // shift 12
        {0x00800000, 0x00400000, 0x00000000, 0xFFFFFFFE},  // shift 8
    };
    ShapeColorList shape{pixels, 3};
    ASSERT_TRUE(ConvertShapeColorsForDisplay(&shape, GetLinearWorkingProfile(), GetWorkingProfile()));

    cmsHTRANSFORM reference = cmsCreateTransform(GetLinearWorkingProfile(), TYPE_RGB_16, GetWorkingProfile(),
                                                 TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0x2410);
    // The channels after weighting, from which the reduction for each pixel is chosen.
    const uint32_t weighted[3][3] = {{0x7FFFFFFF, 0x40000000, 0x08000000},
                                     {0x08000000, 0x04000000, 0x02000000},
                                     {0x00800000, 0x00400000, 0}};
    const uint32_t shifts[3] = {16, 12, 8};
    for (int i = 0; i < 3; ++i) {
        uint16_t rgb[3];
        // The reference shifts each weighted channel down into 16 bits, converts it, then shifts
        // it back up; the function's output must match that bit for bit.
        for (int c = 0; c < 3; ++c) rgb[c] = uint16_t(weighted[i][c] >> shifts[i]);
        cmsDoTransform(reference, rgb, rgb, 1);
        EXPECT_EQ(pixels[i].red, uint32_t(rgb[0]) << shifts[i]) << i;
        EXPECT_EQ(pixels[i].green, uint32_t(rgb[1]) << shifts[i]) << i;
        EXPECT_EQ(pixels[i].blue, uint32_t(rgb[2]) << shifts[i]) << i;
        // After conversion the weight has been applied, so the stored weight is full.
        EXPECT_EQ(pixels[i].weight, kFullFraction);
    }
    cmsDeleteTransform(reference);
}

}  // namespace
