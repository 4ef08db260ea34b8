/*
 * Builds the host's list of scripted settings from the module's first terminology event and
 * attaches the exported limits by key. It also converts between setting values and descriptor
 * items.
 */
#include "hostkit/scripted_settings.h"

namespace hostkit {

std::vector<ScriptedSetting> ScriptedSettings(const FilterModule &module) {
    std::vector<ScriptedSetting> settings;
    if (module.terminology().events.empty()) return settings;
    for (const TerminologyParameter &parameter : module.terminology().events.front().parameters) {
        ScriptedSetting setting{parameter.name, parameter.key, parameter.type, std::nullopt};
        // There is no break, so when several limits share a key the last one wins.
        for (const ScriptParameterLimits &limits : module.parameterLimits())
            if (limits.key == parameter.key) setting.limits = limits;
        settings.push_back(std::move(setting));
    }
    return settings;
}

const ScriptedSetting *FindScriptedSetting(const std::vector<ScriptedSetting> &settings,
                                           const std::string &name) {
    for (const ScriptedSetting &setting : settings)
        if (name == setting.name || name == FourCharText(setting.key)) return &setting;
    return nullptr;
}

bool DescriptorTypeFits(HostType terminologyType, HostType descriptorType) {
    if (terminologyType == kDescriptorFloat)
        return descriptorType == kDescriptorFloat || descriptorType == kDescriptorUnitFloat;
    return terminologyType == descriptorType;
}

DescriptorItem SettingItem(const ScriptedSetting &setting, double value) {
    DescriptorItem item;
    item.key = setting.key;
    item.type = setting.type;
    if (setting.type == kDescriptorFloat) {
        item.number = value;
        // A unit of zero counts as none, so the item stays a plain float.
        if (setting.limits && setting.limits->unit) {
            item.type = kDescriptorUnitFloat;
            item.unit = setting.limits->unit;
        }
    } else if (setting.type == kDescriptorBoolean) {
        item.integer = value != 0;
    } else {
        // Integers and enumerated values are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
        item.integer = int32_t(value);
    }
    return item;
}

double ItemValue(const DescriptorItem &item) {
    if (item.type == kDescriptorFloat || item.type == kDescriptorUnitFloat) return item.number;
    return item.integer;
}

}  // namespace hostkit
