/*
 * Turns --set NAME=VALUE texts into checked changes and builds the descriptor a filter run
 * receives. The order of use is ParseSettingChanges, then CheckSettingChanges against the module's
 * settings, then BuildDescriptorWithChanges. That last step starts from the remembered HostState
 * descriptor, or from a probe run when that descriptor does not have one item per setting.
 * CheckSettingValue is the one range rule shared by user changes, remembered values
 * (RepairRememberedSettings) and whole descriptors. HostStatePath places the state file that
 * LoadHostState and SaveHostState share.
 */
#include "cli_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "cli_common.h"
#include "cli_options.h"

namespace fs = std::filesystem;

namespace {

// Asks the filter for the settings it would use now: a run on a one-pixel image without a
// descriptor, after which Finish writes them.
bool ProbeCurrentSettings(FilterEntryProc entry, hostkit::HostState &state,
                          hostkit::ScriptDescriptor &descriptor, std::string &error) {
    // The probe runs on a 1x1 RGB document; a nonzero result or no written descriptor counts as
    // failure.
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

// Float types keep the value as it is, booleans become 0/1, and every other type is converted to
// int32_t, which truncates toward zero.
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
    // Only a missing "=" returns false, so this flag is reset here and never raised.
    notANumber = false;
    // The text is split at the first "=", so "a=b=c" gives the name "a" and the value "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = "--set needs NAME=VALUE, not '" + text + "'";
        return false;
    }
    change.name = text.substr(0, equals);
    change.text = text.substr(equals + 1);
    bool word = false;
    // Yes/no words are tried before numbers, so "on" becomes 1. CheckSettingChange later uses the
    // raw text to tell such a word apart from a number.
    if (ParseBooleanWord(change.text, word)) {
        change.value = word ? 1 : 0;
        return true;
    }
    // A number too large for a double is still a number: the range check says so. Other words
    // are judged once the setting is known (a yes/no setting says so).
    if (ParseNumber(change.text, change.value) == NumberText::kNotANumber)
        change.value = std::numeric_limits<double>::quiet_NaN();
    return true;
}

int ParseSettingChanges(const std::vector<std::string> &texts, std::vector<SettingChange> &changes) {
    for (const std::string &text : texts) {
        SettingChange change;
        bool notANumber = false;
        std::string error;
        if (!ParseSettingChange(text, change, notANumber, error))
            return PrintError(error), notANumber ? kExitBadSettings : kExitUsage;
        changes.push_back(change);
    }
    return kExitOk;
}

bool CheckSettingChange(const ScriptedSetting &setting, const SettingChange &change, std::string &error) {
    const std::string named = "the value of '" + setting.name + "' ('" + hostkit::FourCharText(setting.key) + "')";
    bool word = false;
    const bool isWord = ParseBooleanWord(change.text, word);
    if (setting.type == hostkit::kDescriptorBoolean) {
        if (isWord) return true;
        error = named + " must be true or false (also yes/no, on/off, 1/0), not '" + change.text + "'";
        return false;
    }
    // For a setting that is not boolean, "yes" has already become 1, so the text is checked too.
    // Only the words "0" and "1" pass as numbers.
    if (std::isnan(change.value) || (isWord && change.text != "0" && change.text != "1")) {
        error = named + " is not a number: '" + change.text + "'";
        return false;
    }
    return CheckSettingValue(setting, change.value, error, change.text);
}

bool CheckSettingChanges(const std::vector<ScriptedSetting> &settings, const std::vector<SettingChange> &changes,
                         int &exitCode) {
    std::string error;
    for (const SettingChange &change : changes) {
        const ScriptedSetting *setting = FindScriptedSetting(settings, change.name);
        // Any failure ends the loop at once, so only the first bad change is printed.
        if (!setting) error = "there is no setting '" + change.name + "' (see vexolite params)";
        else if (!CheckSettingChange(*setting, change, error)) error += " (see vexolite params)";
        if (!error.empty()) {
            PrintError(error);
            exitCode = kExitBadSettings;
            return false;
        }
    }
    return true;
}

void RepairRememberedSettings(const std::vector<ScriptedSetting> &settings, hostkit::HostState &state) {
    for (hostkit::DescriptorItem &item : state.lastDescriptor) {
        const ScriptedSetting *setting = FindScriptedSetting(settings, hostkit::FourCharText(item.key));
        // Unknown keys, settings without limits and booleans are left alone, since nothing here
        // defines a range for them.
        if (!setting || !setting->limits || setting->type == hostkit::kDescriptorBoolean) continue;
        const bool isFloat = item.type == hostkit::kDescriptorFloat || item.type == hostkit::kDescriptorUnitFloat;
        const double value = isFloat ? item.number : double(item.integer);
        std::string error;
        if (CheckSettingValue(*setting, value, error)) continue;
        const ScriptParameterLimits &limits = *setting->limits;
        // An out-of-range value is clamped, and NaN or infinity falls back to the default. For
        // example, with limits 0..100 a remembered 150 becomes 100. Integer items are then
        // truncated, so a maximum of 10.5 gives 10.
        double repaired = std::isfinite(value) ? std::clamp(value, limits.minimum, limits.maximum) : limits.defaultValue;
        if (!isFloat) repaired = std::trunc(repaired);
        if (isFloat) item.number = repaired;
        else item.integer = int32_t(repaired);
        PrintError("warning: the remembered value of '" + setting->name + "' (" + NumberForMessage(value) +
                   ") is outside " + FormatSettingValue(*setting, limits.minimum) + " .. " +
                   FormatSettingValue(*setting, limits.maximum) + "; using " + FormatSettingValue(*setting, repaired));
    }
}

std::string FormatSettingValue(const ScriptedSetting &setting, double value) {
    if (setting.type == hostkit::kDescriptorBoolean) return value != 0 ? "true" : "false";
    char text[40];
    const int decimals = setting.limits ? setting.limits->decimals : 0;
    // Uses the setting's decimals (0 without limits), so 3.14159 with 2 decimals prints "3.14".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool CheckSettingValue(const ScriptedSetting &setting, double value, std::string &error, const std::string &given) {
    const bool finite = std::isfinite(value);
    // Integers and enumerations take whole numbers: 4.7 points is a mistake, not 4 points.
    const bool integer = setting.type == hostkit::kDescriptorInteger || setting.type == hostkit::kDescriptorEnumerated;
    // Non-finite values never fit, and integer types also need a whole value.
    const bool fits = finite && (!integer || value == std::trunc(value));
    // A boolean, or a setting without limits, only has to fit; otherwise the value must also lie
    // within minimum..maximum, both ends included.
    if (fits && (!setting.limits || setting.type == hostkit::kDescriptorBoolean)) return true;
    if (fits && value >= setting.limits->minimum && value <= setting.limits->maximum) return true;
    error = "the value of '" + setting.name + "' ('" + hostkit::FourCharText(setting.key) + "') must be";
    // The message is built in pieces. An integer setting with limits 1..10 given 4.7 reads "must
    // be a whole number between 1 and 10 (got 4.7)".
    error += integer ? " a whole number" : "";
    if (setting.limits)
        error += " between " + FormatSettingValue(setting, setting.limits->minimum) + " and " +
                 FormatSettingValue(setting, setting.limits->maximum);
    else if (!integer)
        error += " a finite number";
    error += " (got " + (given.empty() ? NumberForMessage(value) : given) + ")";
    return false;
}

bool CheckDescriptorValues(const std::vector<ScriptedSetting> &settings, const hostkit::ScriptDescriptor &descriptor,
                           std::string &error) {
    for (const hostkit::DescriptorItem &item : descriptor) {
        const ScriptedSetting *setting = FindScriptedSetting(settings, hostkit::FourCharText(item.key));
        if (!setting) continue;
        const bool isFloat = item.type == hostkit::kDescriptorFloat || item.type == hostkit::kDescriptorUnitFloat;
        // Items with keys no known setting names are skipped; the first value that does not fit
        // stops the loop with its error.
        if (!CheckSettingValue(*setting, isFloat ? item.number : double(item.integer), error)) return false;
    }
    return true;
}

std::string HostStatePath() {
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise the base is
    // $HOME/.config, or ./.config when HOME is unset.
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
    // A failure to create the folder is ignored here; the result is whatever SaveToFile reports.
    fs::create_directories(path.parent_path(), ignored);
    return state.SaveToFile(path.string(), error);
}

bool BuildDescriptorWithChanges(FilterEntryProc entry, hostkit::HostState &state,
                                const std::vector<ScriptedSetting> &settings,
                                const std::vector<SettingChange> &changes, SettingsBase base,
                                hostkit::ScriptDescriptor &descriptor, std::string &error) {
    descriptor = state.lastDescriptor;
    // A remembered descriptor is used only when it has exactly one item per setting; otherwise the
    // probe replaces it entirely.
    if (descriptor.size() != settings.size() && !ProbeCurrentSettings(entry, state, descriptor, error))
        return false;
    // Every setting the module names with a default is pinned to it: nothing of an earlier run
    // reaches the result.
    if (base == SettingsBase::kDefaults)
        for (hostkit::DescriptorItem &item : descriptor)
            if (const ScriptedSetting *setting = FindScriptedSetting(settings, hostkit::FourCharText(item.key));
                setting && setting->limits)
                item = hostkit::SettingItem(*setting, setting->limits->defaultValue);
    // Changes are applied in order, so "--set r=3 --set r=5" leaves 5.
    for (const SettingChange &change : changes) {
        const ScriptedSetting *setting = FindScriptedSetting(settings, change.name);
        // A name that matches no setting gives key 0, which matches no item unless some item
        // carries key 0, and that then ends in the error below.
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
