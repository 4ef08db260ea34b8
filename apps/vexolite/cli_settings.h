// Settings chosen on the command line (--set NAME=VALUE) and the host state vexolite keeps
// between runs, so that settings not named stay at their last-used values.
#pragma once

#include <string>
#include <vector>

#include "hostkit/host_document.h"
#include "hostkit/host_session.h"

struct SettingChange {
    std::string name;  // as given: field name, terminology name or four-character key
    double value = 0;
};

// Parses "NAME=VALUE"; false with an error for a missing "=", an unknown name or a value that
// is not a number.
bool ParseSettingChange(const std::string &text, SettingChange &change, std::string &error);

// The host state file under $XDG_CONFIG_HOME (or ~/.config)/Norvane/VexolitePro3/.
std::string HostStatePath();
bool LoadHostState(hostkit::HostState &state, std::string &error);
bool SaveHostState(const hostkit::HostState &state, std::string &error);

// A complete descriptor of the last-used settings with the changes applied. Without a
// remembered descriptor the filter is asked for its current settings on a one-pixel image.
bool BuildDescriptorWithChanges(FilterEntryProc entry, hostkit::HostState &state,
                                const std::vector<SettingChange> &changes,
                                hostkit::ScriptDescriptor &descriptor, std::string &error);
