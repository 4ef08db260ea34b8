// The limits of the fifteen scripted settings, exported beside the terminology so that a host
// can show ranges and defaults: taken from the slider table (the check box is 0 or 1) and from
// Default Settings, converted to descriptor values as the descriptor writer converts them.
#include <array>
#include <cmath>

#include "host/script_keys.h"
#include "params/parameter_operations.h"
#include "params/slider_definitions.h"

namespace {

constexpr size_t kScriptedSettings = 15;

const SliderDefinition *SliderFor(int32_t identifier) {
    for (const SliderDefinition &slider : MainSliderDefinitions())
        if (slider.identifier == identifier) return &slider;
    return nullptr;
}

std::array<ScriptParameterLimits, kScriptedSettings> BuildLimits() {
    std::array<ScriptParameterLimits, kScriptedSettings> limits{};
    size_t count = 0;
    for (const ScriptKey &row : ScriptKeyTable()) {
        if (count == limits.size()) break;
        ScriptParameterLimits &entry = limits[count++];
        entry.key = row.key;
        entry.unit = row.unit;
        entry.defaultValue = DoubleFromField(row, GetParameterById(kDefaultSettings, row.identifier));
        const SliderDefinition *slider = SliderFor(row.identifier);
        if (!slider) {  // the check box
            entry.maximum = 1;
            continue;
        }
        entry.minimum = DoubleFromField(row, int16_t(slider->minimum));
        entry.maximum = DoubleFromField(row, int16_t(slider->maximum));
        entry.decimals = slider->decimals;
    }
    return limits;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) extern const std::array<ScriptParameterLimits, kScriptedSettings>
    PluginParameterLimits = BuildLimits();
__attribute__((visibility("default"))) extern const uint32_t PluginParameterLimitsCount = kScriptedSettings;
}
