#include "cli_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Asks the filter for the settings it would use now: a run on a one-pixel image without a
// descriptor, after which Finish writes them.
bool ProbeCurrentSettings(FilterEntryProc entry, hostkit::HostState &state,
                          hostkit::ScriptDescriptor &descriptor, std::string &error) {
    hostkit::Document pixel = hostkit::MakeDocument(plugInModeRGBColor, 1, 1, false);
    hostkit::HostSession session(state, pixel);
    const int16_t result = session.Run(entry);
    std::optional<hostkit::ScriptDescriptor> written = session.writtenDescriptor();
    if (result != 0 || !written) {
        error = "the filter did not report its settings (result " + std::to_string(result) + ")";
        return false;
    }
    descriptor = std::move(*written);
    return true;
}

void ApplyChange(hostkit::DescriptorItem &item, double value) {
    if (item.type == hostkit::kDescriptorFloat || item.type == hostkit::kDescriptorUnitFloat)
        item.number = value;
    else if (item.type == hostkit::kDescriptorBoolean)
        item.integer = value != 0;
    else
        item.integer = int32_t(value);
}

}  // namespace

bool ParseSettingChange(const std::string &text, SettingChange &change, bool &notANumber,
                        std::string &error) {
    notANumber = false;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = "--set needs NAME=VALUE, not '" + text + "'";
        return false;
    }
    change.name = text.substr(0, equals);
    const std::string value = text.substr(equals + 1);
    // Plain decimal only, as for --rect: no blanks, no hexadecimal, no infinity or NaN.
    const char *end = value.data() + value.size();
    const auto [stop, code] = std::from_chars(value.data(), end, change.value, std::chars_format::general);
    if (value.empty() || code != std::errc() || stop != end || !std::isfinite(change.value)) {
        notANumber = true;
        error = "the value of " + change.name + " is not a number: '" + value + "'";
        return false;
    }
    return true;
}

std::string FormatSettingValue(const ScriptedSetting &setting, double value) {
    if (setting.type == hostkit::kDescriptorBoolean) return value != 0 ? "true" : "false";
    char text[40];
    const int decimals = setting.limits ? setting.limits->decimals : 0;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool CheckSettingValue(const ScriptedSetting &setting, double value, std::string &error) {
    const bool finite = std::isfinite(value);
    if (finite && (!setting.limits || setting.type == hostkit::kDescriptorBoolean)) return true;
    if (finite && value >= setting.limits->minimum && value <= setting.limits->maximum) return true;
    error = "the value of '" + setting.name + "' ('" + hostkit::FourCharText(setting.key) + "') must be";
    if (setting.limits)
        error += " between " + FormatSettingValue(setting, setting.limits->minimum) + " and " +
                 FormatSettingValue(setting, setting.limits->maximum);
    else
        error += " a finite number";
    char given[40];
    std::snprintf(given, sizeof given, "%.17g", value);
    error += std::string(" (got ") + given + ")";
    return false;
}

bool CheckDescriptorValues(const std::vector<ScriptedSetting> &settings, const hostkit::ScriptDescriptor &descriptor,
                           std::string &error) {
    for (const hostkit::DescriptorItem &item : descriptor) {
        const ScriptedSetting *setting = FindScriptedSetting(settings, hostkit::FourCharText(item.key));
        if (!setting) continue;
        const bool isFloat = item.type == hostkit::kDescriptorFloat || item.type == hostkit::kDescriptorUnitFloat;
        if (!CheckSettingValue(*setting, isFloat ? item.number : double(item.integer), error)) return false;
    }
    return true;
}

std::string HostStatePath() {
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    fs::path base = configHome && configHome[0] == '/' ? fs::path(configHome)
                                                        : fs::path(home ? home : ".") / ".config";
    return (base / "Norvane" / "VexolitePro3" / "vexolite-host-state").string();
}

bool LoadHostState(hostkit::HostState &state, std::string &error) {
    // A damaged file leaves the state as it was (the defaults of a fresh state); the caller goes
    // on with them, and the next successful run writes a good file over it.
    return state.LoadFromFile(HostStatePath(), error);
}

bool SaveHostState(const hostkit::HostState &state, std::string &error) {
    const fs::path path = HostStatePath();
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    return state.SaveToFile(path.string(), error);
}

bool BuildDescriptorWithChanges(FilterEntryProc entry, hostkit::HostState &state,
                                const std::vector<ScriptedSetting> &settings,
                                const std::vector<SettingChange> &changes,
                                hostkit::ScriptDescriptor &descriptor, std::string &error) {
    descriptor = state.lastDescriptor;
    if (descriptor.size() != settings.size() && !ProbeCurrentSettings(entry, state, descriptor, error))
        return false;
    for (const SettingChange &change : changes) {
        const ScriptedSetting *setting = FindScriptedSetting(settings, change.name);
        const HostKey key = setting ? setting->key : 0;
        bool found = false;
        for (hostkit::DescriptorItem &item : descriptor)
            if (item.key == key) found = true, ApplyChange(item, change.value);
        if (!found) {
            error = "the filter did not report the setting '" + change.name + "'";
            return false;
        }
    }
    return true;
}
