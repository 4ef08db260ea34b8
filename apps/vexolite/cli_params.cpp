// vexolite params: the filter's scripted settings with their types, units, defaults and ranges,
// as the module describes them (the names, keys and types come from its terminology).
#include <algorithm>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "cli_commands.h"
#include "cli_common.h"
#include "cli_settings.h"

const char *ParamsHelpText() {
    return
        "Usage: vexolite params [--format text|csv|json] [--module PATH]\n"
        "\n"
        "Lists the settings that --set, --record and --play use: name, key, type, unit,\n"
        "default and range. A setting is named by its name or its key.\n"
        "\n"
        "  --format F         text (default), csv or json (fields name, key, type, unit,\n"
        "                     default, minimum, maximum, decimals)\n"
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -h, --help         this text\n";
}

namespace {

// A setting without limits, or with a unit of 0, shows "-".
std::string UnitText(const ScriptedSetting &setting) {
    return setting.limits && setting.limits->unit ? hostkit::FourCharText(setting.limits->unit) : "-";
}

void PrintSettings(const std::vector<ScriptedSetting> &settings) {
    // The NAME column is as wide as the longest name, but never narrower than its own heading.
    int nameWidth = int(std::string("NAME").size());
    for (const ScriptedSetting &setting : settings) nameWidth = std::max(nameWidth, int(setting.name.size()));
    // Keys are quoted: some end in spaces ('H   ').
    std::printf("%-*s  %-6s  %-4s  %-4s  %-7s  %s\n", nameWidth, "NAME", "KEY", "TYPE", "UNIT", "DEFAULT",
                "RANGE");
    for (const ScriptedSetting &setting : settings) {
        // A setting without limits shows "-" for both its default and its range.
        std::string defaultText = "-", rangeText = "-";
        if (setting.limits) {
            defaultText = FormatSettingValue(setting, setting.limits->defaultValue);
            rangeText = FormatSettingValue(setting, setting.limits->minimum) + " .. " +
                        FormatSettingValue(setting, setting.limits->maximum);
        }
        // The key is printed inside quotes, so a four-character code fills the six-wide KEY column
        // and keeps any trailing blanks visible.
        std::printf("%-*s  '%s'  %-4s  %-4s  %-7s  %s\n", nameWidth, setting.name.c_str(),
                    hostkit::FourCharText(setting.key).c_str(), hostkit::FourCharText(setting.type).c_str(),
                    UnitText(setting).c_str(), defaultText.c_str(), rangeText.c_str());
    }
}

enum class ParamsFormat { kText, kCsv, kJson };

// A CSV field: quoted when it holds a comma, a quote or a blank at an end.
std::string CsvField(const std::string &text) {
    // The empty-text test guards front() and back(). A newline also forces quotes, besides a
    // comma, a quote or a blank at either end.
    if (text.find_first_of(",\"\n") == std::string::npos && (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return text;
    std::string quoted = "\"";
    // Each quote inside is doubled: a"b becomes "a""b".
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void PrintSettingsCsv(const std::vector<ScriptedSetting> &settings) {
    std::printf("name,key,type,unit,default,minimum,maximum,decimals\n");
    for (const ScriptedSetting &setting : settings) {
        // Three commas keep the four number columns present but empty, so every row has eight
        // fields even without limits.
        std::string numbers = ",,,";
        if (setting.limits)
            numbers = FormatSettingValue(setting, setting.limits->defaultValue) + "," +
                      FormatSettingValue(setting, setting.limits->minimum) + "," +
                      FormatSettingValue(setting, setting.limits->maximum) + "," +
                      std::to_string(setting.limits->decimals);
        // The four text fields go through CsvField; the number columns are joined as
        // FormatSettingValue wrote them.
        std::printf("%s,%s,%s,%s,%s\n", CsvField(setting.name).c_str(),
                    CsvField(hostkit::FourCharText(setting.key)).c_str(),
                    CsvField(hostkit::FourCharText(setting.type)).c_str(), CsvField(UnitText(setting)).c_str(),
                    numbers.c_str());
    }
}

void PrintSettingsJson(const std::vector<ScriptedSetting> &settings) {
    // ordered_json keeps the fields in the order they are inserted, so each entry reads name, key,
    // type, unit and then the numbers, as in the CSV header.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ScriptedSetting &setting : settings) {
        nlohmann::ordered_json entry = {{"name", setting.name},
                                {"key", hostkit::FourCharText(setting.key)},
                                {"type", hostkit::FourCharText(setting.type)},
                                {"unit", UnitText(setting)}};
        if (setting.limits) {
            // Only a boolean's default becomes true or false (any non-zero value is true). Its
            // minimum, maximum and decimals stay numbers.
            const bool boolean = setting.type == hostkit::kDescriptorBoolean;
            entry["default"] = boolean ? nlohmann::ordered_json(setting.limits->defaultValue != 0)
                                       : nlohmann::ordered_json(setting.limits->defaultValue);
            entry["minimum"] = setting.limits->minimum;
            entry["maximum"] = setting.limits->maximum;
            entry["decimals"] = setting.limits->decimals;
        }
        list.push_back(entry);
    }
    // Printed with an indent of two spaces. An entry for a setting without limits has only its
    // four text fields.
    std::printf("%s\n", list.dump(2).c_str());
}

}  // namespace

int RunParams(const ParamsArguments &given, const char *argv0) {
    const std::string &modulePath = given.module;
    ParamsFormat format = ParamsFormat::kText;
    // An empty --format means text. Any other name than the three is a usage error, raised before
    // the module is loaded.
    if (given.format == "csv") format = ParamsFormat::kCsv;
    else if (given.format == "json") format = ParamsFormat::kJson;
    else if (!given.format.empty() && given.format != "text")
        return PrintError("--format needs text, csv or json (got '" + given.format + "')"), kExitUsage;
    hostkit::FilterModule module;
    std::string error;
    if (!module.Load(LocateFilterModule(modulePath, argv0), error)) {
        PrintError(error);
        return kExitNoModule;
    }
    const std::vector<ScriptedSetting> settings = ScriptedSettings(module);
    // A module that loads but lists no scripted settings is a failure (1), not a missing module
    // (3).
    if (settings.empty()) {
        PrintError("the filter module names no scripted settings");
        return kExitFailure;
    }
    if (format == ParamsFormat::kCsv) PrintSettingsCsv(settings);
    else if (format == ParamsFormat::kJson) PrintSettingsJson(settings);
    else PrintSettings(settings);
    return kExitOk;
}
