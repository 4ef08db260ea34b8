// Parameter files: named ones (imported, so the file is never changed) and the last-saved file.
#include "input_file.h"
#include "params/parameter_files.h"
#include "runtime/message_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SetMessageSink([](void *, const char *, const char *, uint32_t) {}, nullptr);
    InputFile file(data, size);
    ReadNamedParameterFile(file.path(), NamedFileVariant::Importing);
    ReadLastSavedParametersFile(file.path());
    return 0;
}
