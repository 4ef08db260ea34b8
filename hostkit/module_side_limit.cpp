/*
 * Returns the smaller of two little-endian 32-bit words from the module's first "ms32" PIPL
 * property holding at least eight bytes; otherwise it returns the int32_t maximum.
 */
#include <algorithm>
#include <limits>

#include "hostkit/host_session.h"

namespace hostkit {

int64_t ModuleSideLimit(const FilterModule &module) {
    std::vector<PiplProperty> properties;
    if (!ParsePipl(module.pipl(), properties)) return std::numeric_limits<int32_t>::max();
    auto word = [](const uint8_t *at) {
        return int64_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
    };
    // The key packs its characters with 'm' in the top byte, so 'm' comes first when the key is
    // read big-endian.
    const uint32_t ms32 = uint32_t('m') << 24 | uint32_t('s') << 16 | uint32_t('3') << 8 | uint32_t('2');
    for (const PiplProperty &property : properties)
        if (property.key == ms32 && property.data.size() >= 8)
            return std::min(word(property.data.data()), word(property.data.data() + 4));
    return std::numeric_limits<int32_t>::max();
}

}  // namespace hostkit
