// Operations on parameter sets: version checks, conversion of older versions, access by
// identifier, and the product callback through which generic dialog and persistence code
// reaches them without knowing the record's layout.
#pragma once

#include <cstdint>
#include <optional>

#include "params/parameter_set.h"

// Operation codes of the product callback.
enum ParameterOperationCode : int32_t {
    kParameterOpCurrentVersion = 0,
    kParameterOpCopyDefaults = 1,
    kParameterOpSnapshot = 2,
    kParameterOpApply = 3,
    kParameterOpEqualsCurrent = 4,
    kParameterOpConvert = 5,
    kParameterOpReset = 6,
    kParameterOpGetById = 7,
    kParameterOpSetById = 8,
};

// The product callback. Records travel as void pointers; codes 1, 2 and 5 return a newly
// allocated 255-byte record (free it with FreeParameterRecord), code 0 a read-only record,
// codes 3, 4, 6 and 8 a boolean (0 or 1), code 7 the field's value. Null or 0 on failure.
using ParameterSetCallback = intptr_t (*)(int32_t code, const void *record, int32_t identifier,
                                          int32_t value);
intptr_t ParameterSetOperation(int32_t code, const void *record, int32_t identifier, int32_t value);

// A 255-byte record holding the set (zeros after it); null when memory is short.
ParameterSet *NewParameterRecord(const ParameterSet &set);
void FreeParameterRecord(void *record);

bool IsCurrentVersion(const ParameterSet &set);
// Compares the version with the current one and logs the mismatch warning; true when equal.
bool CheckParameterVersion(const int16_t *version, const int16_t *expected);
// A record of version 0.0.0.3 to 0.0.0.6 brought to the current version; nothing otherwise.
std::optional<ParameterSet> ConvertParameterSet(const ParameterSet &old);
// True when the fifteen values are equal; the version fields are not compared.
bool SameValues(const ParameterSet &a, const ParameterSet &b);
// The current version plus the fifteen values of the set.
ParameterSet SnapshotOf(const ParameterSet &set);

// The fields by identifier 1..16 (12 is unassigned): get gives 0 and set false otherwise.
int16_t GetParameterById(const ParameterSet &set, int32_t identifier);
bool SetParameterById(ParameterSet &set, int32_t identifier, int32_t value);
