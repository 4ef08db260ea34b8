// The procedure's arguments in GIMP's procedure database: run-mode, image and drawable, then
// one argument per scripted setting of the filter, in the order of its terminology, and the
// checks a non-interactive call passes before anything is touched.
#pragma once

#include <libgimp/gimp.h>

#include <string>
#include <vector>

#include "hostkit/scripted_settings.h"

inline constexpr char kProcedureName[] = "plug-in-vexolite-pro-3";
inline constexpr int kLeadingArguments = 3;  // run-mode, image, drawable

// The argument definitions with their texts; `definitions` points into `texts`, so the table
// lives as long as the object.
struct ArgumentTable {
    std::vector<std::string> texts;
    std::vector<GimpParamDef> definitions;
};
ArgumentTable BuildArgumentTable(const std::vector<hostkit::ScriptedSetting> &settings);

// The database name of a setting: its terminology name in lower case with dashes.
std::string ArgumentName(const hostkit::ScriptedSetting &setting);

// Whether the value is one the setting takes: within its range, a whole number for integers
// and booleans, not NaN.
bool SettingValueFits(const hostkit::ScriptedSetting &setting, double value);

// The settings of a non-interactive call, in terminology order. False with a message for the
// caller when the count, a type or a value is wrong.
bool ReadSettingArguments(const std::vector<hostkit::ScriptedSetting> &settings, int count,
                          const GimpParam *arguments, std::vector<double> &values, std::string &error);

// The module's default for each setting (0 for one without limits).
std::vector<double> DefaultSettingValues(const std::vector<hostkit::ScriptedSetting> &settings);
