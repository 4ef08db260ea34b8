// The values of --set NAME=VALUE and --rect X,Y,W,H.
#include "cli_options.h"
#include "cli_settings.h"

// Each input is tried both as a NAME=VALUE change and as a rectangle. The value check runs only
// when the change parses, against a made-up float setting with fixed limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    SettingChange change;
    bool notANumber = false;
    std::string error;
    if (ParseSettingChange(text, change, notANumber, error)) {
        ScriptedSetting setting{"fuzz", 0, hostkit::kDescriptorFloat, ScriptParameterLimits{0, 0, -10, 10, 0, 1}};
        CheckSettingValue(setting, change.value, error);
    }
    HostRect32 rect{};
    ParseRect(text, rect, error);
    return 0;
}
