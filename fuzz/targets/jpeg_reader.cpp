// The JPEG reader of vexolite on arbitrary bytes, within a side limit that keeps one run small.
#include "files/image_format.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputFile file(data, size);
    hostkit::Document doc;
    ImageFileDetails details;
    std::string reason;
    try {
        vexolite_files::kJpegFormat.read(file.path(), doc, details, ImageReadLimits{4096}, reason);
    } catch (const std::bad_alloc &) {
        // The caller turns this into "not enough memory"; not a finding.
    }
    return 0;
}
