// The embedded grayscale profile, built at compile time byte for byte: a 128-byte header, a
// table of five tags and their data in the same order, each element on a 4-byte boundary.
// ICC profiles are big-endian throughout.
#include "color/embedded_profile.h"

#include <array>
#include <cerrno>
#include <string_view>

#include "runtime/debug_report.h"

namespace {

constexpr size_t kCapacity = 1024;

struct ProfileBuilder {
    std::array<uint8_t, kCapacity> bytes{};
    size_t size = 0;

    constexpr void Byte(uint8_t value) { bytes[size++] = value; }
    constexpr void Word16(uint16_t value) {
        Byte(uint8_t(value >> 8));
        Byte(uint8_t(value));
    }
    constexpr void Word32(uint32_t value) {
        Word16(uint16_t(value >> 16));
        Word16(uint16_t(value));
    }
    constexpr void Signature(std::string_view code) {
        for (char c : code) Byte(uint8_t(c));
    }
    constexpr void Zeros(size_t count) {
        for (size_t i = 0; i < count; ++i) Byte(0);
    }
    constexpr void AlignTo4() {
        while (size % 4 != 0) Byte(0);
    }
    constexpr void PatchWord32(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    }
};

// s15Fixed16Number values of the D50 illuminant.
constexpr uint32_t kD50X = 0x0000F6D6;  // 0.9642
constexpr uint32_t kD50Y = 0x00010000;  // 1.0
constexpr uint32_t kD50Z = 0x0000D32D;  // 0.8249

constexpr std::string_view kCopyrightText = "Copyright 2011 Norvane Software";
constexpr std::string_view kDescriptionText = "Default Grayscale Profile";
constexpr int kToneCurveEntries = 256;
constexpr double kToneCurvePower = 1.737;
constexpr int kLinearToeEntries = 6;  // v[i] = 16 i for i < 6

constexpr void Header(ProfileBuilder &p) {
    p.Word32(0);  // size, patched when the profile is complete
    p.Signature("lcms");
    p.Word32(0x02100000);  // version 2.1.0
    p.Signature("prtr");
    p.Signature("GRAY");
    p.Signature("XYZ ");
    for (uint16_t field : {2011, 3, 3, 0, 0, 0}) p.Word16(field);  // creation date and time
    p.Signature("acsp");
    p.Signature("MSFT");
    p.Word32(0);  // flags
    p.Signature("none");
    p.Word32(0);  // model
    p.Zeros(8);   // attributes
    p.Word32(0);  // rendering intent: perceptual
    p.Word32(kD50X);
    p.Word32(kD50Y);
    p.Word32(kD50Z);
    p.Signature("KXSE");
    p.Zeros(16);  // profile ID
    p.Zeros(28);  // reserved
}

constexpr void TextTag(ProfileBuilder &p) {
    p.Signature("text");
    p.Zeros(4);
    for (char c : kCopyrightText) p.Byte(uint8_t(c));
    p.Byte(0);
}

constexpr void DescriptionTag(ProfileBuilder &p) {
    p.Signature("desc");
    p.Zeros(4);
    p.Word32(uint32_t(kDescriptionText.size() + 1));
    for (char c : kDescriptionText) p.Byte(uint8_t(c));
    p.Byte(0);
    p.Word32(0);   // Unicode language code
    p.Word32(0);   // Unicode count: empty
    p.Word16(0);   // ScriptCode code
    p.Byte(0);     // ScriptCode count: empty
    p.Zeros(67);   // ScriptCode description
}

constexpr void XYZTag(ProfileBuilder &p, uint32_t x, uint32_t y, uint32_t z) {
    p.Signature("XYZ ");
    p.Zeros(4);
    p.Word32(x);
    p.Word32(y);
    p.Word32(z);
}

// The power curve is evaluated here, in extended precision, because the standard library's
// power and rounding functions are not usable in a constant expression with every compiler.
// Every entry agrees with round(pow(i / 255.0, 1.737) * 65535.0) as the library computes it
// (the profile tests check each one); none lies near a half.
constexpr long double kLn2 = 0.693147180559945309417232121458176568L;

// ln x for x > 0: x = m 2^k with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh((m - 1) / (m + 1)).
constexpr long double Log(long double x) {
    int k = 0;
    while (x >= 1.41421356237309504880L) {
        x /= 2;
        ++k;
    }
    while (x < 0.70710678118654752440L) {
        x *= 2;
        --k;
    }
    const long double s = (x - 1) / (x + 1), s2 = s * s;
    long double sum = 0, power = s;
    for (int n = 1; n < 80; n += 2) {
        const long double next = sum + power / n;
        if (next == sum) break;
        sum = next;
        power *= s2;
    }
    return k * kLn2 + 2 * sum;
}

// e^y: y = k ln 2 + r with |r| <= ln 2 / 2, e^r by its series, then exact scaling by 2^k.
constexpr long double Exp(long double y) {
    const long double q = y / kLn2;
    const int k = int(q < 0 ? q - 0.5L : q + 0.5L);
    const long double r = y - k * kLn2;
    long double sum = 1, term = 1;
    for (int n = 1; n < 60; ++n) {
        term *= r / n;
        const long double next = sum + term;
        if (next == sum) break;
        sum = next;
    }
    for (int i = 0; i < k; ++i) sum *= 2;
    for (int i = 0; i > k; --i) sum /= 2;
    return sum;
}

constexpr uint16_t ToneCurveEntry(int i) {
    if (i < kLinearToeEntries) return uint16_t(16 * i);
    const double base = i / 255.0;
    const long double value = Exp(kToneCurvePower * Log(base)) * 65535.0L;
    const uint32_t whole = uint32_t(value);
    return uint16_t(value - whole >= 0.5L ? whole + 1 : whole);
}

constexpr void CurveTag(ProfileBuilder &p) {
    p.Signature("curv");
    p.Zeros(4);
    p.Word32(kToneCurveEntries);
    for (int i = 0; i < kToneCurveEntries; ++i) p.Word16(ToneCurveEntry(i));
}

struct TagWriter {
    const char *signature;
    void (*write)(ProfileBuilder &);
};

constexpr ProfileBuilder BuildProfile() {
    const TagWriter tags[] = {
        {"cprt", TextTag},
        {"desc", DescriptionTag},
        {"wtpt", [](ProfileBuilder &p) { XYZTag(p, kD50X, kD50Y, kD50Z); }},
        {"bkpt", [](ProfileBuilder &p) { XYZTag(p, 0, 0, 0); }},
        {"kTRC", CurveTag},
    };
    constexpr size_t kTagCount = sizeof tags / sizeof tags[0];

    ProfileBuilder p;
    Header(p);
    p.Word32(kTagCount);
    const size_t tableAt = p.size;
    p.Zeros(kTagCount * 12);
    for (size_t i = 0; i < kTagCount; ++i) {
        p.AlignTo4();
        const size_t start = p.size;
        tags[i].write(p);
        const size_t entry = tableAt + i * 12;
        for (int c = 0; c < 4; ++c) p.bytes[entry + size_t(c)] = uint8_t(tags[i].signature[c]);
        p.PatchWord32(entry + 4, uint32_t(start));
        p.PatchWord32(entry + 8, uint32_t(p.size - start));
    }
    p.AlignTo4();
    p.PatchWord32(0, uint32_t(p.size));
    return p;
}

constexpr ProfileBuilder kProfileBuilder = BuildProfile();
static_assert(kProfileBuilder.size == kLinearColorProfileSize);

constexpr std::array<uint8_t, kLinearColorProfileSize> TrimProfile() {
    std::array<uint8_t, kLinearColorProfileSize> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kProfileBuilder.bytes[i];
    return out;
}

}  // namespace

// Exported under plain names, next to the plug-in property list.
extern "C" {
__attribute__((visibility("default"))) extern const std::array<uint8_t, kLinearColorProfileSize>
    PluginResource243 = TrimProfile();
__attribute__((visibility("default"))) extern const uint32_t PluginResource243Size =
    kLinearColorProfileSize;
}

std::span<const uint8_t> LinearColorProfileResource() {
    return {PluginResource243.data(), PluginResource243Size};
}

cmsHPROFILE OpenEmbeddedGrayProfile() {
    const std::span<const uint8_t> resource = LinearColorProfileResource();
    if (resource.empty()) {
        REPORT_SYSTEM(ENOENT, kTitleUnexpected,
                      "Could not find the IDR_LINEAR_COLOR_PROFILE resource.");
        return nullptr;
    }
    errno = 0;
    cmsHPROFILE profile = cmsOpenProfileFromMem(resource.data(), cmsUInt32Number(resource.size()));
    if (profile == nullptr)
        REPORT_SYSTEM(errno, kTitleUnexpected, "Could not open the IDR_LINEAR_COLOR_PROFILE.");
    return profile;
}
