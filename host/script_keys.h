// The fifteen scripted settings: their descriptor keys, types and units, in the order the
// descriptor is written, and how a descriptor value maps onto its 16-bit field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "host/four_char_code.h"
#include "hostkit/filter_abi.h"

inline constexpr HostType kTypeBoolean = FourCharCode("bool");
inline constexpr HostType kTypeFloat = FourCharCode("doub");
inline constexpr HostType kTypeInteger = FourCharCode("long");
inline constexpr HostType kTypeEnumerated = FourCharCode("enum");
inline constexpr HostUnit kUnitPercent = FourCharCode("#Prc");
inline constexpr HostUnit kUnitAngle = FourCharCode("#Ang");
inline constexpr HostKey kKeyNull = FourCharCode("null");
inline constexpr HostKey kKeyAngle = FourCharCode("Angl");

struct ScriptKey {
    int32_t identifier;  // parameter identifier
    HostType type;
    HostType enumerationType;
    HostUnit unit;       // 0: none
    HostKey key;
};

// The table rows in descriptor order, without the closing 'null' row.
std::span<const ScriptKey> ScriptKeyTable();
const ScriptKey *FindScriptKey(HostKey key);

// Field values from descriptor values: booleans 0 or 1, integers cut to 16 bits, doubles
// truncated (angles in degrees become tenths).
int16_t FieldFromBoolean(bool value);
int16_t FieldFromInteger(int32_t value);
int16_t FieldFromDouble(const ScriptKey &row, double value);
// The descriptor's double for a field (angles in degrees).
double DoubleFromField(const ScriptKey &row, int16_t field);
