// The settings chosen on the command line (--set NAME=VALUE) and the host state vexolite keeps
// between runs, so that settings not named stay at their last-used values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boolean_words.h"
#include "hostkit/host_document.h"
#include "hostkit/host_session.h"
#include "hostkit/scripted_settings.h"

using hostkit::DescriptorTypeFits;
using hostkit::FindScriptedSetting;
using hostkit::ScriptedSetting;
using hostkit::ScriptedSettings;

struct SettingChange {
    std::string name;  // as given: terminology name or four-character key
    std::string text;  // the value as given
    double value = 0;  // what it reads as: a number, or 1/0 for a yes/no word
};

// Parses "NAME=VALUE": `value` is the number VALUE names, 1/0 for a yes/no word (true/false,
// yes/no, on/off), NaN for anything else, which CheckSettingChange refuses once the setting is
// known. False only for a missing "=" (a usage error; `notANumber` stays false).
bool ParseSettingChange(const std::string &text, SettingChange &change, bool &notANumber,
                        std::string &error);
// Every --set text parsed into `changes`: kExitOk, or the exit code after printing why one does
// not read (a missing "=" is a usage error, a value that names no number a settings error).
int ParseSettingChanges(const std::vector<std::string> &texts, std::vector<SettingChange> &changes);
// Whether the change fits its setting: a yes/no for a boolean, a whole number for an integer,
// a number inside the range for every other; otherwise `error` names the setting and its range.
bool CheckSettingChange(const ScriptedSetting &setting, const SettingChange &change, std::string &error);
// Every change names a setting of the module and fits it (as vexolite apply and preview check
// --set before anything runs); false after printing why, with `exitCode` set.
bool CheckSettingChanges(const std::vector<ScriptedSetting> &settings, const std::vector<SettingChange> &changes,
                         int &exitCode);
// Remembered settings that no longer fit (a file of an older build, an edited file) are brought
// back into range, or to the default when not a number, with one warning each on stderr.
void RepairRememberedSettings(const std::vector<ScriptedSetting> &settings, hostkit::HostState &state);

// A setting's value as `vexolite params` shows it (its decimals; true/false for booleans).
std::string FormatSettingValue(const ScriptedSetting &setting, double value);
// Whether `value` is finite, whole for an integer setting and inside the setting's range;
// otherwise `error` names the setting and its range.
// `given`, when not empty, is the value as the user wrote it, for the message.
bool CheckSettingValue(const ScriptedSetting &setting, double value, std::string &error,
                       const std::string &given = {});
// CheckSettingValue for every item of a descriptor that names a known setting.
bool CheckDescriptorValues(const std::vector<ScriptedSetting> &settings, const hostkit::ScriptDescriptor &descriptor,
                           std::string &error);

// The host state file under $XDG_CONFIG_HOME (or ~/.config)/Norvane/VexolitePro3/.
std::string HostStatePath();
// False (with `error`) when the file is damaged; `state` is then left as it was.
bool LoadHostState(hostkit::HostState &state, std::string &error);
bool SaveHostState(const hostkit::HostState &state, std::string &error);

// What the --set changes build on: the last-used settings, or the filter's Default Settings.
enum class SettingsBase { kLastUsed, kDefaults };

// A complete descriptor of the last-used settings (or the defaults) with the changes applied
// (their names checked with FindScriptedSetting beforehand). Without a remembered descriptor the
// filter is asked for its current settings on a one-pixel image.
bool BuildDescriptorWithChanges(FilterEntryProc entry, hostkit::HostState &state,
                                const std::vector<ScriptedSetting> &settings,
                                const std::vector<SettingChange> &changes, SettingsBase base,
                                hostkit::ScriptDescriptor &descriptor, std::string &error);
