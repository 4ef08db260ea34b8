// The profiles of a Start call: the embedded grayscale profile byte by byte, the host profile
// and its fall-backs, and the gamma that images derive from a profile.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "color/color_management.h"
#include "color/embedded_profile.h"
#include "color/host_profile.h"
#include "color_test_support.h"
#include "hostkit/host_session.h"
#include "test_support.h"

namespace {

using color_testing::ColorStateTest;

// Reads four bytes at the offset as one big-endian value, the byte order of ICC profiles; bytes 00
// 00 03 90 give 912. The caller must keep at + 3 inside the span.
uint32_t Big32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}
// Big-endian 16-bit read; the shift happens in int before the cast narrows it, so bytes 01 02 give
// 258.
uint16_t Big16(std::span<const uint8_t> bytes, size_t at) {
    return uint16_t(bytes[at] << 8 | bytes[at + 1]);
}
// Returns the four bytes at the offset unchanged, so signatures compare with their trailing
// spaces, as in "XYZ ", and with any zero bytes.
std::string Code(std::span<const uint8_t> bytes, size_t at) {
    return std::string(reinterpret_cast<const char *>(bytes.data() + at), 4);
}

std::string Description(cmsHPROFILE profile) {
    // The buffer starts zeroed and the library writes at most sizeof text, so a profile without an
    // English description yields an empty string.
    char text[128] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

// Walks the fixed 128-byte ICC header in its standard field order; the size declared at offset 0
// must equal the length of the resource itself.
TEST(EmbeddedGrayProfile, HeaderFieldsAreAsStored) {
    const auto p = LinearColorProfileResource();
    ASSERT_EQ(p.size(), 912u);
    EXPECT_EQ(Big32(p, 0), 912u);
    EXPECT_EQ(Code(p, 4), "lcms");
    EXPECT_EQ(Big32(p, 8), 0x02100000u);
    EXPECT_EQ(Code(p, 12), "prtr");
    EXPECT_EQ(Code(p, 16), "GRAY");
    EXPECT_EQ(Code(p, 20), "XYZ ");
    // Offset 24 holds six 16-bit date and time fields; the date part is fixed and the three time
    // fields must all be zero.
    const uint16_t date[6] = {Big16(p, 24), Big16(p, 26), Big16(p, 28),
                              Big16(p, 30), Big16(p, 32), Big16(p, 34)};
    EXPECT_EQ(date[0], 2011);
    EXPECT_EQ(date[1], 3);
    EXPECT_EQ(date[2], 3);
    EXPECT_EQ(date[3] | date[4] | date[5], 0);
    EXPECT_EQ(Code(p, 36), "acsp");
    EXPECT_EQ(Code(p, 40), "MSFT");
    EXPECT_EQ(Big32(p, 44), 0u);
    EXPECT_EQ(Code(p, 48), "none");
    // Offsets 52 to 67 hold the device model, the eight attribute bytes and the rendering intent,
    // all zero in this profile.
    EXPECT_EQ(Big32(p, 52) | Big32(p, 56) | Big32(p, 60) | Big32(p, 64), 0u);
    EXPECT_EQ(Big32(p, 68), 0x0000F6D6u);  // D50 illuminant
    EXPECT_EQ(Big32(p, 72), 0x00010000u);
    EXPECT_EQ(Big32(p, 76), 0x0000D32Du);
    EXPECT_EQ(Code(p, 80), "KXSE");
    // ASSERT ends the test at the first non-zero byte, so a bad resource yields one message rather
    // than one per byte.
    for (size_t i = 84; i < 128; ++i) ASSERT_EQ(p[i], 0) << "profile ID and reserved, byte " << i;
}

// The tag table starts at 128 with a count, then one 12-byte entry per tag holding signature,
// offset and size; each tag's data must begin exactly where the previous one ended, rounded up to
// four bytes.
TEST(EmbeddedGrayProfile, FiveTagsInOrderWithTheirDataFollowingAligned) {
    const auto p = LinearColorProfileResource();
    ASSERT_EQ(Big32(p, 128), 5u);
    const char *expected[5] = {"cprt", "desc", "wtpt", "bkpt", "kTRC"};
    const char *types[5] = {"text", "desc", "XYZ ", "XYZ ", "curv"};
    // Tag data begins after the count and five entries: 128 + 4 + 60 = 192.
    uint32_t next = 128 + 4 + 5 * 12;
    for (int i = 0; i < 5; ++i) {
        const size_t entry = 132 + size_t(i) * 12;
        EXPECT_EQ(Code(p, entry), expected[i]);
        const uint32_t offset = Big32(p, entry + 4), size = Big32(p, entry + 8);
        EXPECT_EQ(offset, next) << expected[i];
        EXPECT_EQ(offset % 4, 0u);
        EXPECT_EQ(Code(p, offset), types[i]);
        // Rounds the tag's end up to a multiple of four: a tag at 192 of 46 bytes ends at 238, so
        // the next must start at 240.
        next = (offset + size + 3) / 4 * 4;
    }
    // The last tag's padded end must be the file's end, so no bytes lie between or after the tags.
    EXPECT_EQ(next, 912u);

    // desc: 26 ASCII bytes with the terminating zero, then empty Unicode and ScriptCode parts.
    const uint32_t desc = Big32(p, 132 + 12 + 4);
    // In a desc tag the ASCII count sits at +8 and the text at +12; 25 characters plus the
    // terminating zero give 26, so the text ends at +38.
    EXPECT_EQ(Big32(p, desc + 8), 26u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&p[desc + 12])), "Default Grayscale Profile");
    // The words at +38 and +42 are the Unicode language code and character count; both zero means
    // no Unicode text follows.
    EXPECT_EQ(Big32(p, desc + 38) | Big32(p, desc + 42), 0u);
    // wtpt D50, bkpt zero.
    const uint32_t wtpt = Big32(p, 132 + 24 + 4), bkpt = Big32(p, 132 + 36 + 4);
    // XYZ data starts at +8, after signature and reserved bytes; the white point repeats the
    // header's illuminant values exactly.
    EXPECT_EQ(Big32(p, wtpt + 8), 0x0000F6D6u);
    EXPECT_EQ(Big32(p, wtpt + 12), 0x00010000u);
    EXPECT_EQ(Big32(p, wtpt + 16), 0x0000D32Du);
    EXPECT_EQ(Big32(p, bkpt + 8) | Big32(p, bkpt + 12) | Big32(p, bkpt + 16), 0u);
}

TEST(EmbeddedGrayProfile, ToneCurveIsALinearToeJoinedToThePowerCurve) {
    const auto p = LinearColorProfileResource();
    // The kTRC entry is the fifth, so its offset field is at 132 + 48 + 4; its size must be 12
    // header bytes plus 256 two-byte entries.
    const uint32_t curve = Big32(p, 132 + 48 + 4);
    ASSERT_EQ(Big32(p, 132 + 48 + 8), 12u + 512u);
    // A count of 256 makes the curv tag a sampled table rather than a single gamma value.
    ASSERT_EQ(Big32(p, curve + 8), 256u);
    for (int i = 0; i < 256; ++i) {
        // The first six entries rise by 16 per step, then the power curve takes over: entry 5 is
        // 80 and entry 6 is round((6/255)^1.737 × 65535) = 97.
        const double expected = i < 6 ? 16.0 * i : std::round(std::pow(i / 255.0, 1.737) * 65535.0);
        ASSERT_EQ(Big16(p, curve + 12 + 2 * size_t(i)), expected) << "entry " << i;
    }
    // The curve must reach full scale at its last entry.
    EXPECT_EQ(Big16(p, curve + 12 + 2 * 255), 65535);
}

TEST(EmbeddedGrayProfile, LittleCmsOpensItAsAGrayOutputProfile) {
    cmsHPROFILE profile = OpenEmbeddedGrayProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigGrayData);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigOutputClass);
    EXPECT_EQ(cmsGetPCS(profile), cmsSigXYZData);
    // The library reports version 2.1, matching the encoded version checked at header offset 8.
    EXPECT_DOUBLE_EQ(cmsGetProfileVersion(profile), 2.1);
    EXPECT_EQ(Description(profile), "Default Grayscale Profile");
    auto *trc = static_cast<const cmsToneCurve *>(cmsReadTag(profile, cmsSigGrayTRCTag));
    ASSERT_NE(trc, nullptr);
    // The estimate need not equal 1.737 because the first six entries do not follow the power law;
    // 0.02 is the gap allowed.
    EXPECT_NEAR(cmsEstimateGamma(trc, 0.1), 1.737, 0.02);
    // The tone curve belongs to the profile, so trc must not be used after this close.
    cmsCloseProfile(profile);
}

TEST(EmbeddedGrayProfile, ModuleExportsItAsResource243) {
    // RTLD_LOCAL keeps the module's symbols out of the global namespace; dlsym on this handle
    // still finds them.
    void *module = dlopen(VEXOLITE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto *bytes = static_cast<const uint8_t *>(dlsym(module, "PluginResource243"));
    const auto *size = static_cast<const uint32_t *>(dlsym(module, "PluginResource243Size"));
    ASSERT_NE(bytes, nullptr);
    ASSERT_NE(size, nullptr);
    // The exported size is checked first, so the memcmp below reads no more than the export
    // declares.
    ASSERT_EQ(*size, 912u);
    const auto ours = LinearColorProfileResource();
    EXPECT_EQ(std::memcmp(bytes, ours.data(), 912), 0);
    dlclose(module);
}

// InitializeColorConversion against a host record, with the document's mode and ICC profile.
cmsColorSpaceSignature HostProfileSpace(int16_t mode, const std::vector<uint8_t> &icc,
                                        std::string *description) {
    // A 4 × 4 document of the given mode carries the ICC bytes; an empty vector means the host
    // supplies no profile.
    hostkit::Document doc = hostkit::MakeDocument(mode, 4, 4, false);
    doc.iccProfile = icc;
    hostkit::HostState state;
    hostkit::HostSession session(state, doc);
    cmsColorSpaceSignature space = cmsColorSpaceSignature(0);
    session.RunWithin([&] {
        // Gamma tables are set up before the colour conversion and released after it, the same
        // order the fixture uses.
        UseModuleResultCell();
        InitializeGammaTables();
        EXPECT_TRUE(InitializeColorConversion(&session.record()));
        cmsHPROFILE host = GetHostImageProfile();
        EXPECT_NE(host, nullptr);
        if (host) {
            // space keeps 0 when no host profile exists, which no expected signature equals.
            space = cmsGetColorSpace(host);
            *description = Description(host);
        }
        // After release the host profile must be gone, so the next call starts with none.
        ReleaseColorConversion();
        EXPECT_EQ(GetHostImageProfile(), nullptr);
        ReleaseGammaTables();
    });
    return space;
}

// Serialises a profile in the library's two-call pattern: the first call, with no buffer, only
// reports the size, and the second fills the vector. The profile is closed here, so the caller
// gives it up.
std::vector<uint8_t> SavedProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Untagged, RGB is sRGB and gray an sRGB gray, as image viewers show such files.
TEST(HostImageProfile, WithoutHostProfileRgbGetsSrgbAndGrayAnSrgbGray) {
    // description is reused across modes and only overwritten when a host profile exists, so a
    // missing profile would leave the previous mode's text in place.
    std::string description;
    for (int16_t mode : {3, 11, 16}) {
        EXPECT_EQ(HostProfileSpace(mode, {}, &description), cmsSigRgbData) << mode;
        EXPECT_EQ(description, "sRGB built-in") << mode;
    }
    for (int16_t mode : {1, 10, 17}) {
        EXPECT_EQ(HostProfileSpace(mode, {}, &description), cmsSigGrayData) << mode;
        EXPECT_EQ(description, "sRGB gray built-in") << mode;
    }
}

TEST(HostImageProfile, HostProfileIsOpenedFromACopyOfItsBytes) {
    // The custom description tells the host's own profile apart from the built-in fall-backs,
    // which carry other names.
    cmsHPROFILE wide = color_testing::WideGamutProfile();
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "Wide test gamut");
    cmsWriteTag(wide, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    std::string description;
    EXPECT_EQ(HostProfileSpace(3, SavedProfile(wide), &description), cmsSigRgbData);
    EXPECT_EQ(description, "Wide test gamut");
}

TEST(HostImageProfile, UnreadableHostProfileFallsBackAndLogsTheLibraryError) {
    testing_support::ReportRecorder recorder;
    std::string description;
    // Four bytes are no valid profile, so the gray mode falls back to the built-in gray and the
    // library's error is logged beside the module's own message.
    EXPECT_EQ(HostProfileSpace(10, {1, 2, 3, 4}, &description), cmsSigGrayData);
    EXPECT_EQ(description, "sRGB gray built-in");
    EXPECT_TRUE(recorder.LogContains("Could not open host editor-provided image color profile."));
    EXPECT_TRUE(recorder.LogContains("Little CMS returned error code "));
    EXPECT_TRUE(recorder.LogContains("Debug: Unexpected error"));
}

class ProfileGammaOfImages : public ColorStateTest {};

TEST_F(ProfileGammaOfImages, EstimateIsRoundedToTheNearestTwentieth) {
    struct Case {
        double curveGamma, imageGamma;
    } cases[] = {{2.18, 2.2}, {1.0, 1.0}, {1.8, 1.8}, {2.22, 2.2}, {2.43, 2.45}};
    for (const Case &c : cases) {
        // Keep defers closing each profile until after the colour state is released.
        cmsHPROFILE profile = Keep(color_testing::GammaRgbProfile(c.curveGamma, color_testing::kSrgbPrimaries));
        Image *image = PatternImage(IMAGEMODE_RGB16, 4, 4, profile);
        EXPECT_DOUBLE_EQ(image->gamma, c.imageGamma) << c.curveGamma;
        // The gamma tables built for the image must carry the same rounded value as the image.
        EXPECT_DOUBLE_EQ(image->gammaTables.gamma, c.imageGamma) << c.curveGamma;
    }
    // The embedded gray profile's curve estimates near 1.737 and images use 1.75.
    Image *gray = PatternImage(IMAGEMODE_GRAY16, 4, 4, GetGrayWorkingProfile());
    // 1.737 × 20 = 34.74 rounds to 35, which gives 1.75.
    EXPECT_DOUBLE_EQ(gray->gamma, 1.75);
}

}  // namespace
