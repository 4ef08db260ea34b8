// One run of the filter module on a document read from GIMP, with GIMP's progress bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/host_document.h"
#include "hostkit/host_session.h"
#include "hostkit/scripted_settings.h"

// Plays `values` (terminology order) to the filter with `playInfo` and runs it over `area`. The
// document changes only when the filter completed; `values` then holds the settings the filter
// reports it used. Returns the filter's result; `message` is the filter's own text, if any.
int16_t RunFilter(const hostkit::FilterModule &module, const std::vector<hostkit::ScriptedSetting> &settings,
                  std::vector<double> &values, int16_t playInfo, hostkit::Document &document,
                  const HostRect32 &area, std::string &message);

// The text for a filter result other than 0.
std::string FilterFailureText(int16_t result, const std::string &filterMessage);
