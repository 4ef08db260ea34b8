// vexolite params: the filter's scripted settings with their types, units, defaults and ranges,
// as the module describes them (the names, keys and types come from its terminology).
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli_commands.h"
#include "cli_common.h"
#include "cli_settings.h"

namespace {

void PrintParamsHelp() {
    std::printf(
        "Usage: vexolite params [--module PATH]\n"
        "\n"
        "Lists the settings that --set, --record and --play use: name, key, type, unit,\n"
        "default and range. A setting is named by its name or its key.\n"
        "\n"
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -h, --help         this text\n");
}

std::string UnitText(const ScriptedSetting &setting) {
    return setting.limits && setting.limits->unit ? hostkit::FourCharText(setting.limits->unit) : "-";
}

void PrintSettings(const std::vector<ScriptedSetting> &settings) {
    int nameWidth = int(std::string("NAME").size());
    for (const ScriptedSetting &setting : settings) nameWidth = std::max(nameWidth, int(setting.name.size()));
    // Keys are quoted: some end in spaces ('H   ').
    std::printf("%-*s  %-6s  %-4s  %-4s  %-7s  %s\n", nameWidth, "NAME", "KEY", "TYPE", "UNIT", "DEFAULT",
                "RANGE");
    for (const ScriptedSetting &setting : settings) {
        std::string defaultText = "-", rangeText = "-";
        if (setting.limits) {
            defaultText = FormatSettingValue(setting, setting.limits->defaultValue);
            rangeText = FormatSettingValue(setting, setting.limits->minimum) + " .. " +
                        FormatSettingValue(setting, setting.limits->maximum);
        }
        std::printf("%-*s  '%s'  %-4s  %-4s  %-7s  %s\n", nameWidth, setting.name.c_str(),
                    hostkit::FourCharText(setting.key).c_str(), hostkit::FourCharText(setting.type).c_str(),
                    UnitText(setting).c_str(), defaultText.c_str(), rangeText.c_str());
    }
}

}  // namespace

int RunParams(int argc, char **argv, const char *argv0) {
    std::string modulePath;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") return PrintParamsHelp(), kExitOk;
        if (arg == "--module" && i + 1 < argc) {
            modulePath = argv[++i];
            continue;
        }
        PrintError(arg == "--module" ? "--module needs a path"
                                     : "unknown argument " + arg + " (see vexolite params --help)");
        return kExitUsage;
    }
    hostkit::FilterModule module;
    std::string error;
    if (!module.Load(LocateFilterModule(modulePath, argv0), error)) {
        PrintError(error);
        return kExitNoModule;
    }
    const std::vector<ScriptedSetting> settings = ScriptedSettings(module);
    if (settings.empty()) {
        PrintError("the filter module names no scripted settings");
        return kExitFailure;
    }
    PrintSettings(settings);
    return kExitOk;
}
