/*
 * Holds the parameter block in use; resetting copies kDefaultSettings over it byte for byte, and
 * does nothing until a block is bound.
 */
#include "params/current_parameters.h"

#include <cstring>

namespace {
ParameterSet *currentBlock = nullptr;
}

void BindCurrentParameters(ParameterSet *block) { currentBlock = block; }

ParameterSet *CurrentParameters() { return currentBlock; }

void ResetCurrentParametersToDefaults() {
    if (currentBlock) std::memcpy(currentBlock, &kDefaultSettings, sizeof kDefaultSettings);
}
