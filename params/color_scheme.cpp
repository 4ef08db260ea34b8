/*
 * Reads and writes the colour scheme index as a DWORD under the current user's UI options key. A
 * missing, unreadable or negative value yields kDefaultColorScheme, and failures are written to
 * the debug log.
 */
#include "params/color_scheme.h"

#include "platform/registry_store.h"
#include "runtime/debug_report.h"

namespace {

constexpr const char *kUIOptionsKey = "Software\\Norvane Software\\VexolitePro\\3.0\\UI Options";
constexpr const char *kColorSchemeValue = "ColorScheme";

}  // namespace

int32_t ReadColorScheme() {
    using platform::RegistryRoot;
    const std::optional<uint32_t> value =
        platform::ReadRegistryDword(RegistryRoot::CurrentUser, kUIOptionsKey, kColorSchemeValue);
    if (!value) {
        // A value of another type is a failed read; no value at all is the first use.
        if (platform::ReadRegistryString(RegistryRoot::CurrentUser, kUIOptionsKey, kColorSchemeValue))
            REPORT_DEBUG(kTitleWarning, "Failed to read Color Scheme value in UI Options. : ");
        return kDefaultColorScheme;
    }
    // The stored value is unsigned, so anything above INT32_MAX turns negative here and falls back
    // to the default: 0xFFFFFFFF becomes -1, which becomes 3.
    const int32_t scheme = int32_t(*value);
    return scheme < 0 ? kDefaultColorScheme : scheme;
}

bool WriteColorScheme(int32_t scheme) {
    // A negative scheme is stored as its unsigned bit pattern, so WriteColorScheme(-1) stores
    // 0xFFFFFFFF and a later ReadColorScheme returns the default.
    if (platform::WriteRegistryDword(platform::RegistryRoot::CurrentUser, kUIOptionsKey,
                                     kColorSchemeValue, uint32_t(scheme)))
        return true;
    REPORT_DEBUG(kTitleWarning, "Failed to save Color Scheme value in UI Options. : ");
    return false;
}
