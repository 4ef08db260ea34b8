// The current parameter set in the host's descriptor registry: raw data under 'PBlk' of the
// descriptor the host keeps under the plug-in's identifier, registered as persistent.
#pragma once

#include <cstdint>

// 0 when a set was read and applied; -30900 when nothing usable is stored; -30905 when the
// stored set cannot be converted.
int16_t ReadRegistryParameters();
// 0, or -30900 when the host cannot keep it.
int16_t WriteRegistryParameters();
