// The host state file that vexolite keeps between runs.
#include "hostkit/host_session.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputFile file(data, size);
    hostkit::HostState state;
    std::string error;
    state.LoadFromFile(file.path(), error);
    return 0;
}
