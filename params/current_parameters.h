// The current parameter set: the host's parameters handle while host/ holds it locked (host/
// binds it in LockHostHandles and unbinds it at exit); a test binds a set of its own.
#pragma once

#include "params/parameter_set.h"

// Binds the current set (null: none, outside a host call).
void BindCurrentParameters(ParameterSet *block);
// The bound set, or null outside a host call.
ParameterSet *CurrentParameters();
void ResetCurrentParametersToDefaults();
