// The filter's scripted settings as a host learns them from the module: names, keys and types
// from its terminology, units, ranges and defaults from the limits it exports beside it. Hosts
// that offer the settings under their own names (the command line, GIMP's procedure database)
// build on this list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostkit/filter_abi.h"
#include "hostkit/host_session.h"
#include "hostkit/script_descriptor.h"

namespace hostkit {

struct ScriptedSetting {
    std::string name;  // the terminology name, e.g. "number of points"
    HostKey key = 0;
    HostType type = 0;  // as the terminology names it: 'bool', 'long', 'doub', 'enum'
    std::optional<ScriptParameterLimits> limits;
};

// The parameters of the module's first scripting event, in terminology order (empty when the
// module has no terminology).
std::vector<ScriptedSetting> ScriptedSettings(const FilterModule &module);
// The setting with this terminology name or four-character key, or null.
const ScriptedSetting *FindScriptedSetting(const std::vector<ScriptedSetting> &settings,
                                           const std::string &name);
// Whether a descriptor item of this type carries a setting of the terminology's type (a 'doub'
// travels as a plain or a unit float).
bool DescriptorTypeFits(HostType terminologyType, HostType descriptorType);

// The descriptor item that carries `value` for the setting as the filter itself writes it: a
// boolean, an integer, or a float with the setting's unit (a plain float without one).
DescriptorItem SettingItem(const ScriptedSetting &setting, double value);
// The value a descriptor item carries, as a number.
double ItemValue(const DescriptorItem &item);

}  // namespace hostkit
