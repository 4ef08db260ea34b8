#include "params/stored_records.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "params/parameter_operations.h"
#include "params/slider_definitions.h"
#include "runtime/debug_report.h"

static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian and copied as they are");

namespace {

// A store may hold values no slider reaches (written by an older build, or damaged): each is
// brought to the nearest one the sliders allow, with a log line, so it cannot live on for ever.
void ClampToSliderRanges(ParameterSet &set) {
    for (const SliderDefinition &slider : MainSliderDefinitions()) {
        const int32_t value = GetParameterById(set, slider.identifier);
        const int32_t clamped = std::clamp(value, slider.minimum, slider.maximum);
        if (clamped == value) continue;
        REPORT_DEBUG("Warning", "The stored value %d of '%s' is outside %d .. %d; using %d", int(value), slider.name,
                     int(slider.minimum), int(slider.maximum), int(clamped));
        SetParameterById(set, slider.identifier, clamped);
    }
    if (set.outputSpikesOnly != 0 && set.outputSpikesOnly != 1) set.outputSpikesOnly = 1;
}

}  // namespace

RecordAcceptance AcceptStoredRecord(const ParameterSet &stored, ParameterSet &accepted) {
    RecordAcceptance acceptance = RecordAcceptance::Current;
    if (CheckParameterVersion(&stored.majorVersion, &kDefaultSettings.majorVersion)) {
        accepted = stored;
    } else {
        const std::optional<ParameterSet> converted = ConvertParameterSet(stored);
        if (!converted) return RecordAcceptance::Refused;
        accepted = *converted;
        acceptance = RecordAcceptance::Converted;
    }
    ClampToSliderRanges(accepted);
    return acceptance;
}

std::optional<ParameterSet> RecordFromBytes(const uint8_t *bytes, size_t size) {
    if (!bytes || size < sizeof(ParameterSet)) return std::nullopt;
    ParameterSet set;
    std::memcpy(&set, bytes, sizeof set);
    return set;
}
