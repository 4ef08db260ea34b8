// The settings chosen on the command line (--set NAME=VALUE) and the host state vexolite keeps
// between runs, so that settings not named stay at their last-used values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostkit/host_document.h"
#include "hostkit/host_session.h"
#include "hostkit/scripted_settings.h"

using hostkit::DescriptorTypeFits;
using hostkit::FindScriptedSetting;
using hostkit::ScriptedSetting;
using hostkit::ScriptedSettings;

struct SettingChange {
    std::string name;  // as given: terminology name or four-character key
    double value = 0;
};

// Parses "NAME=VALUE". False for a missing "=" (usage error, `notANumber` false) or a value that
// is not a number (`notANumber` true).
bool ParseSettingChange(const std::string &text, SettingChange &change, bool &notANumber,
                        std::string &error);

// A setting's value as `vexolite params` shows it (its decimals; true/false for booleans).
std::string FormatSettingValue(const ScriptedSetting &setting, double value);
// Whether `value` is finite and inside the setting's range; otherwise `error` names the setting
// and its range.
bool CheckSettingValue(const ScriptedSetting &setting, double value, std::string &error);
// CheckSettingValue for every item of a descriptor that names a known setting.
bool CheckDescriptorValues(const std::vector<ScriptedSetting> &settings, const hostkit::ScriptDescriptor &descriptor,
                           std::string &error);

// The host state file under $XDG_CONFIG_HOME (or ~/.config)/Norvane/VexolitePro3/.
std::string HostStatePath();
// False (with `error`) when the file is damaged; `state` is then left as it was.
bool LoadHostState(hostkit::HostState &state, std::string &error);
bool SaveHostState(const hostkit::HostState &state, std::string &error);

// A complete descriptor of the last-used settings with the changes applied (their names checked
// with FindScriptedSetting beforehand). Without a remembered descriptor the filter is asked for its
// current settings on a one-pixel image.
bool BuildDescriptorWithChanges(FilterEntryProc entry, hostkit::HostState &state,
                                const std::vector<ScriptedSetting> &settings,
                                const std::vector<SettingChange> &changes,
                                hostkit::ScriptDescriptor &descriptor, std::string &error);
