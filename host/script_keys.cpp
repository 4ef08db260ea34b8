/*
 * Ties the fifteen scripted settings to their script keys and converts their values between
 * descriptor form and 16-bit parameter fields. Each row links a parameter identifier to a type, a
 * unit and a four-character key, and lookups scan the rows in order. The FieldFrom functions turn
 * descriptor values into fields, and DoubleFromField turns them back, with the angle held in
 * tenths inside its field.
 */
#include "host/script_keys.h"

#include <cmath>
#include <limits>

namespace {

// Row order is the order in which ScriptKeyTable is walked, for example by the exported limits;
// identifiers are not in numeric order.
constexpr ScriptKey kScriptKeys[] = {
    {11, kTypeBoolean, 0, 0, FourCharCode("opsO")},
    {13, kTypeFloat, 0, kUnitPercent, FourCharCode("qntY")},
    {1, kTypeFloat, 0, kUnitPercent, FourCharCode("Intn")},
    {2, kTypeFloat, 0, kUnitPercent, FourCharCode("Lngt")},
    {3, kTypeFloat, 0, kUnitAngle, FourCharCode("Angl")},
    {4, kTypeInteger, 0, 0, FourCharCode("numP")},
    {5, kTypeFloat, 0, kUnitPercent, FourCharCode("spsH")},
    {6, kTypeFloat, 0, kUnitPercent, FourCharCode("Strt")},
    {14, kTypeFloat, 0, kUnitPercent, FourCharCode("H   ")},
    {7, kTypeFloat, 0, kUnitPercent, FourCharCode("rbwI")},
    {8, kTypeFloat, 0, kUnitPercent, FourCharCode("rbwF")},
    {9, kTypeFloat, 0, kUnitPercent, FourCharCode("sspI")},
    {10, kTypeFloat, 0, kUnitPercent, FourCharCode("sflB")},
    {15, kTypeFloat, 0, kUnitPercent, FourCharCode("rflB")},
    {16, kTypeFloat, 0, kUnitPercent, FourCharCode("spsP")},
};

}  // namespace

std::span<const ScriptKey> ScriptKeyTable() { return kScriptKeys; }

const ScriptKey *FindScriptKey(HostKey key) {
    for (const ScriptKey &row : kScriptKeys)
        if (row.key == key) return &row;
    return nullptr;
}

int16_t FieldFromBoolean(bool value) { return value ? 1 : 0; }
// Keeps the low 16 bits: 70000 becomes 4464 and 40000 becomes -25536.
int16_t FieldFromInteger(int32_t value) { return int16_t(uint16_t(uint32_t(value))); }

int16_t FieldFromDouble(const ScriptKey &row, double value) {
    // Angles are held in tenths of a degree, so 12.5 becomes 125.
    const double scaled = row.key == kKeyAngle ? value * 10.0 : value;
    // Values beyond the integer range (or not numbers) saturate instead of overflowing.
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    // NaN becomes 0 and the fraction is dropped toward zero, so -3.7 gives -3; FieldFromInteger
    // then keeps the low 16 bits.
    const double truncated = std::isnan(scaled) ? 0.0 : std::trunc(scaled);
    const int32_t whole = truncated <= lowest ? std::numeric_limits<int32_t>::min()
                          : truncated >= highest ? std::numeric_limits<int32_t>::max()
                                                 : int32_t(truncated);
    return FieldFromInteger(whole);
}

double DoubleFromField(const ScriptKey &row, int16_t field) {
    // Example: an angle field of 125 reads back as 12.5; fields of other keys come back unchanged.
    return row.key == kKeyAngle ? field * 0.1 : double(field);
}
