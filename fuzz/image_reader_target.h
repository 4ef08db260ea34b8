// One image reader of vexolite on arbitrary bytes, within a side limit that keeps one run small.
#pragma once

#include <new>

#include "files/image_format.h"
#include "input_file.h"

inline int FuzzImageReader(const vexolite_files::ImageFormat &format, const uint8_t *data, size_t size) {
    InputFile file(data, size);
    hostkit::Document doc;
    ImageFileDetails details;
    std::string reason;
    try {
        format.read(file.path(), doc, details, ImageReadLimits{4096}, reason);
    } catch (const std::bad_alloc &) {
        // The caller turns this into "not enough memory"; not a finding.
    }
    return 0;
}
