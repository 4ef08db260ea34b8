// The host's scripting descriptor: read at Start (it may overlay the current settings and
// decides whether the dialog is shown), written at Finish so the host can record the settings.
#pragma once

#include <cstdint>

#include "params/parameter_set.h"

inline constexpr int32_t kScriptParameterError = 0x5061726D;  // 'Parm'
inline constexpr int32_t kScriptNotImplemented = 0x21494D50;  // '!IMP'

inline constexpr const char *kIncompleteSettingsText =
    "The settings provided by the editor do not match the expected set.  Some settings may "
    "have been set to defaults.";

// Reads the descriptor into a block of Default Settings and applies it; showDialog comes in
// as the data block says and leaves with the decision. 0, or -148 without memory.
int16_t ReadScriptParametersUI(bool &showDialog);
// 0 when the block holds what the descriptor gave; -30900 when there is nothing to read or the
// host is one whose descriptors are not to be trusted.
int16_t ReadScriptDescriptor(ParameterSet &block, bool &showDialog);

// Writes the current set into a new descriptor for the host: 0, or an error.
int32_t WriteScriptParameters();
int32_t WriteScriptDescriptor(const ParameterSet &block);
