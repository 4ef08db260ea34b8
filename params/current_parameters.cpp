#include "params/current_parameters.h"

#include <cstring>

#include "host/plugin_state.h"

ParameterSet *CurrentParameters() {
    return reinterpret_cast<ParameterSet *>(gPlugin.parametersBlock);
}

void ResetCurrentParametersToDefaults() {
    if (gPlugin.parametersBlock)
        std::memcpy(gPlugin.parametersBlock, &kDefaultSettings, sizeof kDefaultSettings);
}
