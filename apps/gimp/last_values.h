// The settings of the last interactive run, kept by GIMP for the session (gimp_set_data) so that
// Filters > Repeat and the next interactive run start from them.
#pragma once

#include <vector>

#include "hostkit/scripted_settings.h"

// Fills `values` (terminology order) from the kept record. Settings the record lacks, and
// values that no longer fit a setting, keep what `values` held. False when there is no record
// of this version.
bool LoadLastValues(const std::vector<hostkit::ScriptedSetting> &settings, std::vector<double> &values);
void SaveLastValues(const std::vector<hostkit::ScriptedSetting> &settings, const std::vector<double> &values);
