// Accepting a parameter set read from a store (registry block, last-saved file, named file):
// the current version is used as it is, older ones are converted, others are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "params/parameter_set.h"

enum class RecordAcceptance { Current, Converted, Refused };

// Checks the version (logging a mismatch) and converts when needed; `accepted` holds the set
// to use unless the record is refused, every value inside its slider's range (a value outside
// is clamped, with a log line).
RecordAcceptance AcceptStoredRecord(const ParameterSet &stored, ParameterSet &accepted);

// The set at the start of stored bytes; nothing when fewer than 38 bytes were stored.
std::optional<ParameterSet> RecordFromBytes(const uint8_t *bytes, size_t size);
