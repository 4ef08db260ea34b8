/*
 * Turns the filter's scripted settings into GIMP procedure arguments and back. BuildArgumentTable
 * names and describes each setting after the three fixed arguments, giving float settings a FLOAT
 * argument and every other type INT32. ReadSettingArguments reads a non-interactive call by the
 * same type rule. It checks the count, each type and each value with SettingValueFits, which
 * LoadLastValues also uses. Ranges, defaults and error messages all go through NumberText, so they
 * show the same number of decimals.
 */
#include "procedure_arguments.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

bool IsFloatSetting(const hostkit::ScriptedSetting &setting) {
    return setting.type == hostkit::kDescriptorFloat;
}

std::string NumberText(const hostkit::ScriptedSetting &setting, double value) {
    char text[40];
    // Decimals come from the limits, 0 without them; for example a minimum of 0 with 1 decimal
    // prints "0.0".
    std::snprintf(text, sizeof text, "%.*f", setting.limits ? int(setting.limits->decimals) : 0, value);
    return text;
}

std::string UnitWord(const hostkit::ScriptedSetting &setting) {
    if (!setting.limits || !setting.limits->unit) return "";
    // Units other than percent and angle show their four-character code in brackets.
    const std::string unit = hostkit::FourCharText(setting.limits->unit);
    if (unit == "#Prc") return " percent";
    if (unit == "#Ang") return " degrees";
    return " (" + unit + ")";
}

// "0 to 200 percent", "TRUE or FALSE"; empty for a setting without limits.
std::string RangeText(const hostkit::ScriptedSetting &setting) {
    // Booleans are handled first because their text needs no limits.
    if (setting.type == hostkit::kDescriptorBoolean) return "TRUE or FALSE";
    if (!setting.limits) return "";
    return NumberText(setting, setting.limits->minimum) + " to " + NumberText(setting, setting.limits->maximum) +
           UnitWord(setting);
}

std::string Description(const hostkit::ScriptedSetting &setting) {
    // Without limits there is no range or default to show, only the name.
    if (!setting.limits) return setting.name;
    const std::string defaultText = setting.type == hostkit::kDescriptorBoolean
                                        ? (setting.limits->defaultValue != 0 ? "TRUE" : "FALSE")
                                        : NumberText(setting, setting.limits->defaultValue);
    return setting.name + " (" + RangeText(setting) + ", default " + defaultText + ")";
}

}  // namespace

std::string ArgumentName(const hostkit::ScriptedSetting &setting) {
    std::string name;
    // Each character that is not a letter or digit becomes one dash, so "Ring Flare (%)" gives
    // "ring-flare----".
    for (char c : setting.name) name += std::isalnum(static_cast<unsigned char>(c))
                                            ? char(std::tolower(static_cast<unsigned char>(c)))
                                            : '-';
    return name;
}

ArgumentTable BuildArgumentTable(const std::vector<hostkit::ScriptedSetting> &settings) {
    ArgumentTable table;
    table.texts = {"run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }",
                   "image", "Input image", "drawable", "Input drawable"};
    for (const hostkit::ScriptedSetting &setting : settings) {
        table.texts.push_back(ArgumentName(setting));
        table.texts.push_back(Description(setting));
    }
    // GIMP's table wants mutable strings; it only reads them.
    auto text = [&table](size_t index) { return const_cast<gchar *>(table.texts[index].c_str()); };
    // The pointers are taken only after every text has been pushed, so later growth of `texts`
    // cannot move the strings out from under them.
    table.definitions = {{GIMP_PDB_INT32, text(0), text(1)},
                         {GIMP_PDB_IMAGE, text(2), text(3)},
                         {GIMP_PDB_DRAWABLE, text(4), text(5)}};
    for (size_t i = 0; i < settings.size(); ++i)
        table.definitions.push_back({IsFloatSetting(settings[i]) ? GIMP_PDB_FLOAT : GIMP_PDB_INT32,
                                     text(6 + 2 * i), text(7 + 2 * i)});
    return table;
}

bool SettingValueFits(const hostkit::ScriptedSetting &setting, double value) {
    if (!std::isfinite(value)) return false;
    // Integer and boolean settings reject fractions such as 2.5, and booleans accept only 0 and 1,
    // even without limits.
    if (!IsFloatSetting(setting) && value != std::trunc(value)) return false;
    if (setting.type == hostkit::kDescriptorBoolean && value != 0 && value != 1) return false;
    if (!setting.limits) return true;
    // Both bounds are inclusive.
    return value >= setting.limits->minimum && value <= setting.limits->maximum;
}

bool ReadSettingArguments(const std::vector<hostkit::ScriptedSetting> &settings, int count,
                          const GimpParam *arguments, std::vector<double> &values, std::string &error) {
    const int expected = kLeadingArguments + int(settings.size());
    if (count != expected) {
        error = std::string(kProcedureName) + " takes " + std::to_string(expected) +
                " arguments (run-mode, image, drawable and " + std::to_string(settings.size()) +
                " settings), not " + std::to_string(count);
        return false;
    }
    // `values` is cleared only after the count passes; a later type or range failure leaves it
    // holding the values read up to that point.
    values.clear();
    for (size_t i = 0; i < settings.size(); ++i) {
        const hostkit::ScriptedSetting &setting = settings[i];
        const GimpParam &argument = arguments[kLeadingArguments + i];
        const GimpPDBArgType type = IsFloatSetting(setting) ? GIMP_PDB_FLOAT : GIMP_PDB_INT32;
        if (argument.type != type) {
            error = "the argument " + ArgumentName(setting) + " must be " +
                    (type == GIMP_PDB_FLOAT ? "a FLOAT" : "an INT32");
            return false;
        }
        // A FLOAT argument arrives as d_float, which GIMP 2 holds as a double.
        const double value = type == GIMP_PDB_FLOAT ? argument.data.d_float : double(argument.data.d_int32);
        if (!SettingValueFits(setting, value)) {
            char shown[48];
            std::snprintf(shown, sizeof shown, "%g", value);
            error = "the argument " + ArgumentName(setting) + " is " + shown + "; it must be " + RangeText(setting);
            return false;
        }
        values.push_back(value);
    }
    return true;
}

std::vector<double> DefaultSettingValues(const std::vector<hostkit::ScriptedSetting> &settings) {
    std::vector<double> values;
    for (const hostkit::ScriptedSetting &setting : settings)
        values.push_back(setting.limits ? setting.limits->defaultValue : 0.0);
    return values;
}
