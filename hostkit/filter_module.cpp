/*
 * Loads a filter shared library and reads what it exposes through exported symbols. Load opens the
 * library, copies and parses the plug-in property list, and looks up the entry point whose name
 * the list gives. It also takes the supported image modes from the list, then reads the optional
 * scripting terminology and parameter limits. ParsePipl walks a little-endian list of properties,
 * each padded to four bytes. AcceptsMode tests an image mode against the mode bits taken from the
 * list.
 */
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "hostkit/host_session.h"

namespace hostkit {
namespace {

// Little-endian: the byte at the lowest address is the lowest byte of the result.
uint32_t ReadWord32(const uint8_t *at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Packs the first character into the top byte, the order in which property keys are compared.
constexpr uint32_t FourCC(const char *code) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

}  // namespace

bool ParsePipl(const std::vector<uint8_t> &bytes, std::vector<PiplProperty> &properties) {
    properties.clear();
    // The header is at least 10 bytes and begins with bytes 1 and 0. The property count is read
    // from offset 6, and bytes 2 to 5 are not read.
    if (bytes.size() < 10 || bytes[0] != 1 || bytes[1] != 0) return false;
    const uint32_t count = ReadWord32(&bytes[6]);
    size_t at = 10;
    for (uint32_t i = 0; i < count; ++i) {
        // Each property has a 16-byte header: vendor, key, an unread word and the data length.
        // Since at never exceeds the size here, the subtraction cannot wrap.
        if (bytes.size() - at < 16) return false;
        PiplProperty property;
        property.vendor = ReadWord32(&bytes[at]);
        property.key = ReadWord32(&bytes[at + 4]);
        const uint32_t length = ReadWord32(&bytes[at + 12]);
        at += 16;
        if (bytes.size() - at < length) return false;
        property.data.assign(bytes.begin() + long(at), bytes.begin() + long(at + length));
        // Data is padded to a multiple of four, so a length of 5 advances by 8.
        at += (length + 3) & ~size_t(3);
        properties.push_back(std::move(property));
        // Padding may run past the end. For example, 10 + 16 + 5 = 31 bytes puts at at 34, which
        // is greater than 31, so parsing fails.
        if (at > bytes.size()) return false;
    }
    return true;
}

// The library is closed only if it was opened.
FilterModule::~FilterModule() {
    if (library_) dlclose(library_);
}

bool FilterModule::Load(const std::string &path, std::string &error) {
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char *why = dlerror();
        error = "cannot load the filter module " + path + (why ? std::string(": ") + why : "");
        return false;
    }
    auto *pipl = static_cast<const uint8_t *>(dlsym(library_, kFilterPiplSymbol));
    auto *piplSize = static_cast<const uint32_t *>(dlsym(library_, kFilterPiplSizeSymbol));
    if (!pipl || !piplSize) {
        error = path + " is not a filter module: it has no plug-in property list";
        return false;
    }
    // The list is copied out of the library before parsing.
    pipl_.assign(pipl, pipl + *piplSize);
    std::vector<PiplProperty> properties;
    if (!ParsePipl(pipl_, properties)) {
        error = path + ": the plug-in property list is damaged";
        return false;
    }
    std::string entryName;
    for (const PiplProperty &property : properties) {
        // The entry name is read up to the first zero byte or the end of the data. A later
        // property with the same key replaces an earlier one.
        if (property.key == FourCC("8664"))
            entryName.assign(reinterpret_cast<const char *>(property.data.data()),
                             strnlen(reinterpret_cast<const char *>(property.data.data()),
                                     property.data.size()));
        // The mode bits are read big-endian from the first two data bytes. Shorter data leaves
        // modes_ unchanged.
        if (property.key == FourCC("mode") && property.data.size() >= 2)
            modes_ = uint16_t(property.data[0] << 8 | property.data[1]);
    }
    if (!entryName.empty()) entry_ = reinterpret_cast<FilterEntryProc>(dlsym(library_, entryName.c_str()));
    if (!entry_) {
        error = path + ": the entry point named by the plug-in property list is missing";
        return false;
    }
    // The terminology and limits are read only after the entry point was found.
    return LoadTerminology(path, error);
}

// The terminology and the limits are optional: a filter that is not scriptable has neither.
bool FilterModule::LoadTerminology(const std::string &path, std::string &error) {
    auto *aete = static_cast<const uint8_t *>(dlsym(library_, kFilterAeteSymbol));
    auto *aeteSize = static_cast<const uint32_t *>(dlsym(library_, kFilterAeteSizeSymbol));
    // Terminology is parsed only when both the data and size symbols exist. If one is missing, no
    // terminology is loaded and Load does not fail.
    if (aete && aeteSize && !ParseAete(std::vector<uint8_t>(aete, aete + *aeteSize), terminology_)) {
        error = path + ": the scripting terminology is damaged";
        return false;
    }
    auto *limits = static_cast<const ScriptParameterLimits *>(dlsym(library_, kFilterParameterLimitsSymbol));
    auto *limitsCount = static_cast<const uint32_t *>(dlsym(library_, kFilterParameterLimitsCountSymbol));
    // The limits are copied only when both symbols exist.
    if (limits && limitsCount) limits_.assign(limits, limits + *limitsCount);
    return true;
}

bool FilterModule::AcceptsMode(int16_t imageMode) const {
    // The mode flags name the 8-bit modes; deeper gray and RGB modes go with their 8-bit forms.
    switch (imageMode) {
        case plugInModeGray16:
        case plugInModeGray32: imageMode = plugInModeGrayScale; break;
        case plugInModeRGB48:
        case plugInModeRGB96: imageMode = plugInModeRGBColor; break;
        default: break;
    }
    // After mapping, mode m tests bit 15 - m, so mode 0 is the top bit. Modes outside 0 to 15 are
    // refused.
    if (imageMode < 0 || imageMode > 15) return false;
    return (modes_ >> (15 - imageMode)) & 1;
}

}  // namespace hostkit
