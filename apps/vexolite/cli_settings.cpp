#include "cli_settings.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct SettingName {
    const char *field;  // the parameter set's field name
    const char *term;   // the terminology name
    const char *key;
};

constexpr SettingName kSettingNames[] = {
    {"outputSpikesOnly", "output spikes only", "opsO"},
    {"quantity", "quantity", "qntY"},
    {"intensity", "intensity", "Intn"},
    {"length", "length", "Lngt"},
    {"angle", "angle", "Angl"},
    {"numberOfPoints", "number of points", "numP"},
    {"spikeSharpness", "spike sharpness", "spsH"},
    {"spikeSpread", "spike spread", "spsP"},
    {"colorSaturation", "saturation", "Strt"},
    {"colorHue", "hue", "H   "},
    {"rainbowIntensity", "rainbow intensity", "rbwI"},
    {"rainbowFrequency", "rainbow frequency", "rbwF"},
    {"secondarySpikeIntensity", "secondary spike intensity", "sspI"},
    {"softFlareIntensity", "soft flare brightness", "sflB"},
    {"ringFlareIntensity", "ring flare brightness", "rflB"},
};

const SettingName *FindSetting(const std::string &name) {
    for (const SettingName &setting : kSettingNames)
        if (name == setting.field || name == setting.term || name == setting.key) return &setting;
    return nullptr;
}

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

}  // namespace

bool ParseSettingChange(const std::string &text, SettingChange &change, std::string &error) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = "--set needs NAME=VALUE, not '" + text + "'";
        return false;
    }
    change.name = text.substr(0, equals);
    const std::string value = text.substr(equals + 1);
    if (!FindSetting(change.name)) {
        error = "there is no setting '" + change.name + "' (names: intensity, length, angle, ...)";
        return false;
    }
    char *end = nullptr;
    change.value = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0') {
        error = "the value of " + change.name + " is not a number: '" + value + "'";
        return false;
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
    return state.LoadFromFile(HostStatePath(), error);
}

bool SaveHostState(const hostkit::HostState &state, std::string &error) {
    const fs::path path = HostStatePath();
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    return state.SaveToFile(path.string(), error);
}

bool BuildDescriptorWithChanges(FilterEntryProc entry, hostkit::HostState &state,
                                const std::vector<SettingChange> &changes,
                                hostkit::ScriptDescriptor &descriptor, std::string &error) {
    descriptor = state.lastDescriptor;
    if (descriptor.size() != std::size(kSettingNames) &&
        !ProbeCurrentSettings(entry, state, descriptor, error))
        return false;
    for (const SettingChange &change : changes) {
        uint32_t key = 0;
        hostkit::FourCharFromText(FindSetting(change.name)->key, key);
        bool found = false;
        for (hostkit::DescriptorItem &item : descriptor) {
            if (item.key != key) continue;
            found = true;
            if (item.type == hostkit::kDescriptorFloat || item.type == hostkit::kDescriptorUnitFloat)
                item.number = change.value;
            else if (item.type == hostkit::kDescriptorBoolean)
                item.integer = change.value != 0;
            else
                item.integer = int32_t(change.value);
        }
        if (!found) {
            error = "the filter does not take the setting '" + change.name + "'";
            return false;
        }
    }
    return true;
}
