#include "params/stored_records.h"

#include <bit>
#include <cstring>

#include "params/parameter_operations.h"

static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian and copied as they are");

RecordAcceptance AcceptStoredRecord(const ParameterSet &stored, ParameterSet &accepted) {
    if (CheckParameterVersion(&stored.majorVersion, &kDefaultSettings.majorVersion)) {
        accepted = stored;
        return RecordAcceptance::Current;
    }
    const std::optional<ParameterSet> converted = ConvertParameterSet(stored);
    if (!converted) return RecordAcceptance::Refused;
    accepted = *converted;
    return RecordAcceptance::Converted;
}

std::optional<ParameterSet> RecordFromBytes(const uint8_t *bytes, size_t size) {
    if (!bytes || size < sizeof(ParameterSet)) return std::nullopt;
    ParameterSet set;
    std::memcpy(&set, bytes, sizeof set);
    return set;
}
