// The probe pixels: for 16 bits, each batch runs one channel through all 65536 codes while the
// other two step through theirs in other orders (odd multipliers make permutations); for 8 bits
// every pair of red and green codes comes with a blue that varies with both.
#include "detect/conversion_probe.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kBatch = 4096;  // pixels a transform call; the probe stops at a change

struct Order {
    int red, green, blue;
};

bool IsGray(const Image &image) {
    return image.mode == IMAGEMODE_GRAY8 || image.mode == IMAGEMODE_GRAY16;
}

Order OrderOf(const Image &image) {
    if (IsGray(image)) return {0, 0, 0};
    if (image.pixelFormat == PIXELFORMAT_BGRA) return {2, 1, 0};
    return {0, 1, 2};
}

struct Codes {
    uint32_t red, green, blue;
};

// Probe pixel i of pattern k (0: gray ramp, then three channel rotations).
Codes ProbeCodes(uint32_t bits, int k, uint32_t i) {
    const uint32_t mask = (1u << bits) - 1;
    if (k == 0) {
        const uint32_t v = i & mask;
        return {v, v, v};
    }
    uint32_t a, b, c;
    if (bits == 8) {
        a = i & 255;
        b = (i >> 8) & 255;
        c = (a * 37 + b * 101 + 7 * uint32_t(k)) & 255;
    } else {
        a = i & mask;
        b = (i * 40503u + 12345u * uint32_t(k)) & mask;
        c = (i * 9973u + 54321u * uint32_t(k)) & mask;
    }
    if (k == 1) return {a, b, c};
    if (k == 2) return {c, a, b};
    return {b, c, a};
}

template <class Code>
bool KeepsCodes(cmsHTRANSFORM transform, const Image &from, const Image &to) {
    constexpr uint32_t kBits = 8 * sizeof(Code);
    const uint32_t pixels = kBits == 8 ? 65536 : (1u << kBits);
    const bool gray = IsGray(from);
    const Order in = OrderOf(from), out = OrderOf(to);
    std::vector<Code> source(kBatch * 4), result(kBatch * 4);
    for (int k = 0; k < (gray ? 1 : 4); ++k) {
        for (uint32_t start = 0; start < pixels; start += kBatch) {
            for (uint32_t i = 0; i < kBatch; ++i) {
                const Codes c = ProbeCodes(kBits, k, start + i);
                Code *p = &source[size_t(i) * 4];
                p[in.red] = Code(c.red);
                p[in.green] = Code(c.green);
                p[in.blue] = Code(c.blue);
                p[3] = Code((1u << kBits) - 1);
            }
            cmsDoTransform(transform, source.data(), result.data(), kBatch);
            for (uint32_t i = 0; i < kBatch; ++i) {
                const Code *p = &source[size_t(i) * 4], *q = &result[size_t(i) * 4];
                if (p[in.red] != q[out.red]) return false;
                if (!gray && (p[in.green] != q[out.green] || p[in.blue] != q[out.blue])) return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ConversionKeepsCodes(cmsHTRANSFORM transform, const Image &from, const Image &to) {
    if (transform == nullptr || from.mode != to.mode) return false;
    switch (from.mode) {
        case IMAGEMODE_GRAY8:
        case IMAGEMODE_RGB8: return KeepsCodes<uint8_t>(transform, from, to);
        case IMAGEMODE_GRAY16:
        case IMAGEMODE_RGB16: return KeepsCodes<uint16_t>(transform, from, to);
        default: return false;
    }
}

namespace {

// The profile as saved, without its creation date (bytes 24 to 35 of the header): two copies
// of a built-in profile made a second apart describe the same space.
std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size < 128) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
    std::fill(bytes.begin() + 24, bytes.begin() + 36, uint8_t(0));
    return bytes;
}

}  // namespace

bool ProfilesMatch(cmsHPROFILE a, cmsHPROFILE b) {
    if (a == nullptr || b == nullptr) return false;
    if (a == b) return true;
    const std::vector<uint8_t> first = ProfileBytes(a);
    return !first.empty() && first == ProfileBytes(b);
}
