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

// The host state file under $XDG_CONFIG_HOME (or ~/.config)/Norvane/VexolitePro3/.
std::string HostStatePath();
bool LoadHostState(hostkit::HostState &state, std::string &error);
bool SaveHostState(const hostkit::HostState &state, std::string &error);

// A complete descriptor of the last-used settings with the changes applied (their names checked
// with FindScriptedSetting beforehand). Without a remembered descriptor the filter is asked for its
// current settings on a one-pixel image.
bool BuildDescriptorWithChanges(FilterEntryProc entry, hostkit::HostState &state,
                                const std::vector<ScriptedSetting> &settings,
                                const std::vector<SettingChange> &changes,
                                hostkit::ScriptDescriptor &descriptor, std::string &error);
