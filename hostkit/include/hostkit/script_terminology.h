// A filter's scripting terminology as a host reads it from the module's AETE resource: the
// suite, its events and each event's recordable parameters (name, key, type), plus the limits
// the module exports beside it (unit, range, default), which the terminology cannot express.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/filter_abi.h"

namespace hostkit {

struct TerminologyParameter {
    std::string name;
    HostKey key = 0;
    HostType type = 0;
    std::string description;
    uint16_t flags = 0;
};

struct TerminologyEvent {
    std::string name;
    std::string description;
    HostKey eventClass = 0;
    HostKey id = 0;
    std::vector<TerminologyParameter> parameters;
};

struct ScriptTerminology {
    std::string suiteName;
    HostKey suiteId = 0;
    std::vector<TerminologyEvent> events;
};

// Parses the first suite of an AETE resource (little-endian words, four-character codes as
// little-endian 32-bit values, length-prefixed strings without padding); false when damaged.
bool ParseAete(const std::vector<uint8_t> &bytes, ScriptTerminology &terminology);

}  // namespace hostkit
