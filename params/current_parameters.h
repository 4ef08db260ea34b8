// The current parameter set lives in the host's parameters handle while it is locked.
#pragma once

#include "params/parameter_set.h"

// The locked parameters block, or null outside a host call.
ParameterSet *CurrentParameters();
void ResetCurrentParametersToDefaults();
