// "UISettings.bin", the dialog's remembered layout.
#include "input_file.h"
#include "params/ui_settings.h"
#include "runtime/message_sink.h"

// The message sink drops all reports. The path is empty when the memory file could not be made,
// and the reader is called anyway.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SetMessageSink([](void *, const char *, const char *, uint32_t) {}, nullptr);
    InputFile file(data, size);
    UISettings settings;
    ReadUISettingsFile(file.path(), settings);
    return 0;
}
