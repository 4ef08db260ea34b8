// Scripting descriptors as the host keeps them: keyed values in the order they were put, each
// with its type and, for unit floats, its unit. The filter reads and writes them through the
// descriptor procedures of the filter record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/filter_abi.h"

namespace hostkit {

inline constexpr HostType kDescriptorBoolean = 0x626F6F6C;    // 'bool'
inline constexpr HostType kDescriptorInteger = 0x6C6F6E67;    // 'long'
inline constexpr HostType kDescriptorFloat = 0x646F7562;      // 'doub'
inline constexpr HostType kDescriptorUnitFloat = 0x556E7446;  // 'UntF'
inline constexpr HostType kDescriptorEnumerated = 0x656E756D; // 'enum'

struct DescriptorItem {
    HostKey key = 0;
    HostType type = 0;
    HostUnit unit = 0;           // unit floats: the unit; enumerated: the enumeration type
    int32_t integer = 0;         // booleans, integers and enumerated values
    double number = 0;           // floats and unit floats
};
using ScriptDescriptor = std::vector<DescriptorItem>;

// A descriptor as a host handle, and back (false when the handle holds no descriptor).
HostHandle NewDescriptorHandle(const ScriptDescriptor &descriptor);
bool DescriptorFromHandle(HostHandle handle, ScriptDescriptor &descriptor);

ReadDescriptorProcs *HostReadDescriptorProcs();
WriteDescriptorProcs *HostWriteDescriptorProcs();

// Four-character codes as text and back ("Angl"); false unless exactly four characters.
std::string FourCharText(uint32_t code);
bool FourCharFromText(const std::string &text, uint32_t &code);

}  // namespace hostkit
