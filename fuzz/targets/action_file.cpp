// Recorded action files (JSON of our own) as --play reads them.
#include "action_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hostkit::ScriptDescriptor descriptor;
    std::string error;
    ParseActionText("fuzz.json", std::string(reinterpret_cast<const char *>(data), size), descriptor, error);
    return 0;
}
