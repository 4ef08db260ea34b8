// Gamma table sets (one per gamma, cached) and the fixed fraction and half-float tables.
#include "image/gamma_tables.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "image/tracked_buffer.h"
#include "runtime/debug_report.h"

namespace {

// Kept as 64 bits so that j x 0xFFFFFFFE in the fraction tables cannot overflow for any 16-bit j.
constexpr uint64_t kFullFraction64 = 0xFFFFFFFE;
constexpr double kFullIntensityD = 0xFFFFFF;

// ---- Half floats: the table-driven conversion (mantissa/exponent/offset one way, base/shift
// the other). Float-to-half truncates the mantissa.

constexpr uint32_t NormalizedDenormalMantissa(uint32_t i) {
    // Shifts a half denormal mantissa (1..1023) left until the implicit bit appears, lowering the
    // exponent once per shift, then rebiases. Example: i = 512 becomes 0x400000, one shift sets
    // bit 23, and the result 0x38000000 is 2^-15, which is 512 x 2^-24.
    uint32_t mantissa = i << 13;
    uint32_t exponent = 0;
    while ((mantissa & 0x00800000u) == 0) {
        exponent -= 0x00800000u;
        mantissa <<= 1;
    }
    mantissa &= ~0x00800000u;
    exponent += 0x38800000u;
    return mantissa | exponent;
}

constexpr void BuildHalfToFloat(FixedTables &t) {
    t.halfMantissa[0] = 0;
    for (uint32_t i = 1; i < 1024; ++i) t.halfMantissa[i] = NormalizedDenormalMantissa(i);
    // Normal halves put their 10 mantissa bits at the top of the float mantissa; 0x38000000 adds
    // the bias difference 112 (127 - 15), and halfExponent then adds the half's own exponent.
    for (uint32_t i = 1024; i < 2048; ++i) t.halfMantissa[i] = 0x38000000u + ((i - 1024) << 13);

    t.halfExponent[0] = 0;
    for (uint32_t i = 1; i < 31; ++i) t.halfExponent[i] = i << 23;
    // Exponent 31 (infinity and NaN) adds 143 so that, with the 112 from halfMantissa, the float
    // exponent reaches 255; entries 32 to 63 repeat this with the sign bit.
    t.halfExponent[31] = 0x47800000u;
    t.halfExponent[32] = 0x80000000u;
    for (uint32_t i = 33; i < 63; ++i) t.halfExponent[i] = 0x80000000u + ((i - 32) << 23);
    t.halfExponent[63] = 0xC7800000u;

    // Offset 1024 selects the normal part of halfMantissa; exponent 0, of either sign, indexes the
    // zero and denormal part.
    for (uint32_t i = 0; i < 64; ++i) t.halfOffset[i] = 1024;
    t.halfOffset[0] = 0;
    t.halfOffset[32] = 0;
}

constexpr void BuildFloatToHalf(FixedTables &t) {
    // Index i is a float's 8-bit exponent field, and i | 0x100 the same with the sign set.
    // Example: 1.0 has e = 0, base 0x3C00 and shift 13, so its zero mantissa gives 0x3C00.
    for (int i = 0; i < 256; ++i) {
        int e = i - 127;
        uint16_t base;
        uint8_t shift;
        if (e < -24) {  // too small: zero
            base = 0x0000;
            shift = 24;
        } else if (e < -14) {  // denormals
            // The implicit bit becomes a denormal bit in base, and the mantissa shifts one place
            // further per step below -14: e = -15 gives base 0x200 and shift 14.
            base = static_cast<uint16_t>(0x0400 >> (-e - 14));
            shift = static_cast<uint8_t>(-e - 1);
        } else if (e <= 15) {  // normal numbers
            base = static_cast<uint16_t>((e + 15) << 10);
            shift = 13;
        } else if (e < 128) {  // too large: infinity
            base = 0x7C00;
            shift = 24;
        } else {  // infinity and NaN keep their mantissa's top bits
            base = 0x7C00;
            shift = 13;
        }
        t.floatToHalfBase[i] = base;
        t.floatToHalfBase[i | 0x100] = static_cast<uint16_t>(base | 0x8000);
        t.floatToHalfShift[i] = shift;
        t.floatToHalfShift[i | 0x100] = shift;
    }
}

constexpr uint64_t RoundedRatio(uint64_t numerator, uint64_t denominator) {
    return (numerator + denominator / 2) / denominator;
}

constexpr void BuildFixedTables(FixedTables &t) {
    BuildHalfToFloat(t);
    BuildFloatToHalf(t);
    for (uint32_t j = 0; j < 256; ++j)
        t.fraction8[j] = static_cast<uint32_t>(RoundedRatio(j * kFullFraction64, 255));
    for (uint32_t j = 0; j < 65536; ++j) {
        t.fraction16[j] = static_cast<uint32_t>(RoundedRatio(j * kFullFraction64, 65535));
        // Rounds halves up. Example: j = 128 gives (32640 + 32767) / 65535 = 0, and j = 257 gives
        // exactly 1.
        t.to8[j] = static_cast<uint8_t>(RoundedRatio(uint64_t(j) * 255, 65535));
    }
    // toHalf needs the float-to-half tables above, through FloatToHalf's formula.
    for (uint32_t j = 0; j < 65536; ++j) {
        // Repeats FloatToHalf's formula with std::bit_cast, which, unlike memcpy, can run in a
        // constant expression; j = 65535 gives 1.0 and so 0x3C00.
        float value = static_cast<float>(j / 65535.0);
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        uint32_t index = (bits >> 23) & 0x1FF;
        t.toHalf[j] = static_cast<uint16_t>(t.floatToHalfBase[index] +
                                            ((bits & 0x007FFFFF) >> t.floatToHalfShift[index]));
    }
}

}  // namespace

// Made by the compiler: read-only data of the module, the same on every load.
constexpr FixedTables kFixedTables = [] {
    // Value-initialised so every element has a defined value during constant evaluation.
    FixedTables tables{};
    BuildFixedTables(tables);
    return tables;
}();

namespace {

// ---- The cache of gamma sets.

constexpr int kGammaSetCount = 32;

// A gamma of 0 marks an entry with no tables; FreeGammaSet restores it.
struct GammaSetEntry {
    double gamma = 0.0;
    TrackedBuffer decode8, decode16, encode8, encode16, encodeHalf;
};

// The sets made so far, the first `used` of `entries`.
struct GammaSetCache {
    std::mutex mutex;
    GammaSetEntry entries[kGammaSetCount];
    int used = 0;
};

// Shared by every caller; each read or change of its entries and count happens under its mutex.
GammaSetCache gGammaSets;

void FreeGammaSet(GammaSetEntry &entry) {
    DeallocateBuffer(&entry.decode8);
    DeallocateBuffer(&entry.decode16);
    DeallocateBuffer(&entry.encode8);
    DeallocateBuffer(&entry.encode16);
    DeallocateBuffer(&entry.encodeHalf);
    entry.gamma = 0.0;
}

bool AllocateGammaSet(GammaSetEntry &entry) {
    // The && chain stops at the first failed allocation; FreeGammaSet then passes every buffer of
    // the entry to DeallocateBuffer and resets its gamma.
    bool allocated = ReallocateBuffer(256 * sizeof(int32_t), &entry.decode8) == 0 &&
                     ReallocateBuffer(65536 * sizeof(int32_t), &entry.decode16) == 0 &&
                     ReallocateBuffer(65536 * sizeof(uint8_t), &entry.encode8) == 0 &&
                     ReallocateBuffer(65536 * sizeof(uint16_t), &entry.encode16) == 0 &&
                     ReallocateBuffer(65536 * sizeof(uint16_t), &entry.encodeHalf) == 0;
    if (!allocated) FreeGammaSet(entry);
    return allocated;
}

// The top code maps exactly to 0xFFFFFF without the power; other codes round pow(j / top, gamma)
// on the 24-bit scale, e.g. j = 128 of 255 at gamma 2.2 gives about 0.2195 of full scale.
int32_t DecodedValue(uint32_t j, double top, double gamma) {
    if (j == top) return 0xFFFFFF;
    return static_cast<int32_t>(std::pow(j / top, gamma) * kFullIntensityD + 0.5);
}

void FillGammaSet(GammaSetEntry &entry, double gamma) {
    entry.gamma = gamma;
    auto *decode8 = static_cast<int32_t *>(entry.decode8.data);
    auto *decode16 = static_cast<int32_t *>(entry.decode16.data);
    auto *encode8 = static_cast<uint8_t *>(entry.encode8.data);
    auto *encode16 = static_cast<uint16_t *>(entry.encode16.data);
    auto *encodeHalf = static_cast<uint16_t *>(entry.encodeHalf.data);
    double inverse = 1.0 / gamma;
    for (uint32_t j = 0; j < 256; ++j) decode8[j] = DecodedValue(j, 255.0, gamma);
    for (uint32_t j = 0; j < 65536; ++j) {
        decode16[j] = DecodedValue(j, 65535.0, gamma);
        // Each encode table maps j / 65535 of linear light through pow(., 1 / gamma); that
        // fraction stays in 0..1, so the +0.5 rounding tops out at 255.5 and 65535.5, which
        // truncate to the largest codes.
        double encoded = std::pow(j / 65535.0, inverse);
        encode8[j] = static_cast<uint8_t>(encoded * 255.0 + 0.5);
        encode16[j] = static_cast<uint16_t>(encoded * 65535.0 + 0.5);
        // Half floats take the same encoded value but truncate its mantissa through the fixed
        // tables.
        encodeHalf[j] = FloatToHalf(static_cast<float>(encoded));
    }
}

// Hands out pointers into the cache's buffers, not copies; they point at live tables until
// ReleaseGammaTables frees the sets.
void PublishGammaSet(const GammaSetEntry &entry, GammaTables *tables) {
    tables->gamma = entry.gamma;
    tables->decode8 = static_cast<const int32_t *>(entry.decode8.data);
    tables->decode16 = static_cast<const int32_t *>(entry.decode16.data);
    tables->encode8 = static_cast<const uint8_t *>(entry.encode8.data);
    tables->encode16 = static_cast<const uint16_t *>(entry.encode16.data);
    tables->encodeHalf = static_cast<const uint16_t *>(entry.encodeHalf.data);
}

}  // namespace

const FixedTables &GetFixedTables() { return kFixedTables; }

// high holds sign and exponent; its offset picks the denormal or normal part of halfMantissa, and
// the two entries add to the float's bits. Example: 0x3C00 gives high 15 and 0x38000000 +
// 0x07800000 = 0x3F800000, which is 1.0.
float HalfToFloat(uint16_t half) {
    const FixedTables &t = GetFixedTables();
    uint32_t high = half >> 10;
    uint32_t bits = t.halfMantissa[t.halfOffset[high] + (half & 0x3FF)] + t.halfExponent[high];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint16_t FloatToHalf(float value) {
    const FixedTables &t = GetFixedTables();
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Nine bits of sign and exponent pick a base and a shift; the mantissa, shifted down and so
    // truncated, is added to the base.
    uint32_t index = (bits >> 23) & 0x1FF;
    return static_cast<uint16_t>(t.floatToHalfBase[index] +
                                 ((bits & 0x007FFFFF) >> t.floatToHalfShift[index]));
}

void InitializeGammaTables() {
    // The fixed tables are compile-time data, so this only touches them.
    GetFixedTables();
}

bool GetGammaTables(double gamma, GammaTables *tables) {
    std::lock_guard lock(gGammaSets.mutex);

    // closest stays -1 only if no set has a distance below 9999, as when none exists yet.
    int closest = -1;
    double closestDistance = 9999.0;
    for (int i = 0; i < gGammaSets.used; ++i) {
        if (gGammaSets.entries[i].gamma == gamma) {
            PublishGammaSet(gGammaSets.entries[i], tables);
            return true;
        }
        double distance = std::fabs(gGammaSets.entries[i].gamma - gamma);
        if (distance < closestDistance) {
            closestDistance = distance;
            closest = i;
        }
    }

    // With all 32 sets in use, the nearest existing set stands in, and tables->gamma reports that
    // set's gamma rather than the one asked for.
    if (gGammaSets.used == kGammaSetCount) {
        if (closest < 0) {
            REPORT_DEBUG(kTitleUnexpected,
                         "Couldn't retrieve gamma table pointer, no more room and no closest "
                         "entry.");
            return false;
        }
        PublishGammaSet(gGammaSets.entries[closest], tables);
        return true;
    }

    // A set whose tables could not be allocated gives its entry back.
    GammaSetEntry &entry = gGammaSets.entries[gGammaSets.used];
    // used is not advanced, so the next request tries this slot again.
    if (!AllocateGammaSet(entry)) {
        if (closest < 0) {
            REPORT_DEBUG(kTitleUnexpected,
                         "Couldn't retrieve gamma table pointer, no closest entry.");
            return false;
        }
        PublishGammaSet(gGammaSets.entries[closest], tables);
        return true;
    }
    // The set is filled before used counts it, all under the lock.
    FillGammaSet(entry, gamma);
    ++gGammaSets.used;
    PublishGammaSet(entry, tables);
    return true;
}

void ReleaseGammaTables() {
    std::lock_guard lock(gGammaSets.mutex);
    // Every GammaTables handed out earlier points into these buffers, so none may be read after
    // this call.
    for (int i = 0; i < gGammaSets.used; ++i) FreeGammaSet(gGammaSets.entries[i]);
    gGammaSets.used = 0;
}
