// The PNG reader of vexolite on arbitrary bytes.
#include "image_reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzImageReader(vexolite_files::kPngFormat, data, size);
}
