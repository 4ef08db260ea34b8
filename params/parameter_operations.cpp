#include "params/parameter_operations.h"

#include <cstdlib>
#include <cstring>

#include "params/current_parameters.h"
#include "runtime/debug_report.h"

namespace {

// The fields addressed by identifiers 1..16; identifier 12 has no field.
constexpr int16_t ParameterSet::*kFieldById[17] = {
    nullptr,
    &ParameterSet::intensity,
    &ParameterSet::length,
    &ParameterSet::angle,
    &ParameterSet::numberOfPoints,
    &ParameterSet::spikeSharpness,
    &ParameterSet::colorSaturation,
    &ParameterSet::rainbowIntensity,
    &ParameterSet::rainbowFrequency,
    &ParameterSet::secondarySpikeIntensity,
    &ParameterSet::softFlareIntensity,
    &ParameterSet::outputSpikesOnly,
    nullptr,
    &ParameterSet::quantity,
    &ParameterSet::colorHue,
    &ParameterSet::ringFlareIntensity,
    &ParameterSet::spikeSpread,
};

// Identifiers outside 1..16 give null, and so does 12 through its table slot, so callers only need
// to test for null.
int16_t ParameterSet::*FieldById(int32_t identifier) {
    return identifier >= 1 && identifier <= 16 ? kFieldById[identifier] : nullptr;
}

constexpr size_t kVersionBytes = 4 * sizeof(int16_t);

ParameterSet ReadRecord(const void *record) {
    ParameterSet set;
    std::memcpy(&set, record, sizeof set);
    return set;
}

intptr_t NewRecordResult(const std::optional<ParameterSet> &set) {
    return set ? reinterpret_cast<intptr_t>(NewParameterRecord(*set)) : 0;
}

// The current version as a record of its own; only its version fields matter.
const ParameterSet kCurrentVersionRecord = kDefaultSettings;

}  // namespace

ParameterSet *NewParameterRecord(const ParameterSet &set) {
    // calloc zeroes all 255 bytes before the set is copied in. If allocation fails, null is
    // returned and nothing is copied.
    void *record = std::calloc(1, kParameterRecordSize);
    if (record) std::memcpy(record, &set, sizeof set);
    return static_cast<ParameterSet *>(record);
}

void FreeParameterRecord(void *record) { std::free(record); }

bool IsCurrentVersion(const ParameterSet &set) {
    // Compares only majorVersion through build with the defaults' version.
    return std::memcmp(&set, &kDefaultSettings, kVersionBytes) == 0;
}

bool CheckParameterVersion(const int16_t *version, const int16_t *expected) {
    if (std::memcmp(version, expected, kVersionBytes) == 0) return true;
    REPORT_DEBUG(kTitleWarning,
                 "User Setting File version mismatch.\n\nFile Version = %d.%d.%d.%d, Expected "
                 "Version = %d.%d.%d.%d.\n\nConversion will be performed if possible.",
                 version[0], version[1], version[2], version[3], expected[0], expected[1],
                 expected[2], expected[3]);
    return false;
}

std::optional<ParameterSet> ConvertParameterSet(const ParameterSet &old) {
    if (old.majorVersion != 0 || old.minorVersion != 0 || old.revision != 0) return std::nullopt;
    const int16_t build = old.build;
    if (build < 3 || build > 6) return std::nullopt;

    // Older layouts share fields 4..15 with the current one; later fields were appended.
    ParameterSet set{};
    // How many bytes are taken over depends on build: 38 for build 3, 32 for build 4, and 36 for
    // builds 5 and 6. Fields past that count stay zero from set{}.
    const size_t copied = build == 3 ? 38 : build == 4 ? 32 : 36;
    std::memcpy(&set, &old, copied);

    if (build == 3) set.angle = int16_t(old.angle * 10);  // whole degrees became tenths
    if (build <= 4) {
        set.quantity = old.intensity;
        set.colorHue = 0;
        set.ringFlareIntensity = 0;
    }
    if (build <= 5) set.ringFlareIntensity = 0;
    set.spikeSpread = 0;
    // For example, old 103 gives 101, old 183 gives 80*27/80+101 = 128, and old 50 gives -1431/80,
    // truncated to -17, plus 101 = 84.
    set.rainbowFrequency = int16_t((int32_t(old.rainbowFrequency) - 103) * 27 / 80 + 101);
    const int32_t rainbowIntensity = int32_t(old.rainbowIntensity) * 2;
    // Doubled and capped: 30 becomes 60, and 60 becomes 100.
    set.rainbowIntensity = int16_t(rainbowIntensity > 100 ? 100 : rainbowIntensity);
    // Done last, so the old version bytes copied above are overwritten with the current version.
    std::memcpy(&set, &kDefaultSettings, kVersionBytes);
    return set;
}

bool SameValues(const ParameterSet &a, const ParameterSet &b) {
    return std::memcmp(reinterpret_cast<const uint8_t *>(&a) + kVersionBytes,
                       reinterpret_cast<const uint8_t *>(&b) + kVersionBytes,
                       sizeof(ParameterSet) - kVersionBytes) == 0;
}

ParameterSet SnapshotOf(const ParameterSet &set) {
    ParameterSet snapshot = set;
    std::memcpy(&snapshot, &kDefaultSettings, kVersionBytes);
    return snapshot;
}

int16_t GetParameterById(const ParameterSet &set, int32_t identifier) {
    int16_t ParameterSet::*field = FieldById(identifier);
    return field ? set.*field : int16_t(0);
}

bool SetParameterById(ParameterSet &set, int32_t identifier, int32_t value) {
    int16_t ParameterSet::*field = FieldById(identifier);
    if (!field) return false;
    set.*field = int16_t(value);
    return true;
}

intptr_t ParameterSetOperation(int32_t code, const void *record, int32_t identifier, int32_t value) {
    ParameterSet *current = CurrentParameters();
    switch (code) {
        case kParameterOpCurrentVersion:
            return reinterpret_cast<intptr_t>(&kCurrentVersionRecord);
        case kParameterOpCopyDefaults:
            return NewRecordResult(kDefaultSettings);
        case kParameterOpSnapshot:
            return current ? NewRecordResult(SnapshotOf(*current)) : 0;
        case kParameterOpApply:
            if (!current || !record) return 0;
            // Copies all 38 bytes, including the record's version fields, without a version check.
            std::memcpy(current, record, sizeof *current);
            return 1;
        case kParameterOpEqualsCurrent:
            // Version fields are ignored, so a record of another version with equal values counts
            // as equal.
            return current && record && SameValues(*current, ReadRecord(record));
        case kParameterOpConvert:
            // An empty conversion and a failed allocation both give 0.
            return record ? NewRecordResult(ConvertParameterSet(ReadRecord(record))) : 0;
        case kParameterOpReset:
            if (!current) return 0;
            ResetCurrentParametersToDefaults();
            return 1;
        case kParameterOpGetById:
            // The value is sign-extended, so a negative angle stays negative. An unknown
            // identifier gives 0, which is also a valid value.
            return current ? GetParameterById(*current, identifier) : 0;
        case kParameterOpSetById:
            return current && SetParameterById(*current, identifier, value);
        default:
            return 0;
    }
}
