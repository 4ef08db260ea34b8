// The table of file formats behind ReadImageFile and WriteImageFile. Each format supplies a
// signature test, a reader and a writer; adding a format means adding one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "files/image_files.h"

namespace vexolite_files {

struct ImageFormat {
    const char *name;                    // shown in messages: "TIFF"
    const char *const *extensions;       // lower case with the dot, ended by nullptr
    bool (*hasSignature)(const uint8_t *head, size_t length);
    // Readers and writers report `reason` without the file name; the caller adds it.
    bool (*read)(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                 const ImageReadLimits &limits, std::string &reason);
    bool (*write)(const std::string &path, const hostkit::Document &doc,
                  const ImageFileDetails &details, std::string &reason);
    // Whether the format can hold the document (depth, transparency, profile); checked before
    // the filter runs and again by the writer. Null: it holds every writable document.
    bool (*canStore)(const hostkit::Document &doc, std::string &reason);
};

extern const ImageFormat kTiffFormat;
extern const ImageFormat kPngFormat;
extern const ImageFormat kFitsFormat;
extern const ImageFormat kJpegFormat;

// A TIFF file's size, layout and ICC profile in `doc`, with no pixels: what its header says.
bool ReadTiffHeader(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                    const ImageReadLimits &limits, std::string &reason);

// Longest signature any format needs to see.
inline constexpr size_t kSignatureBytes = 8;

std::span<const ImageFormat *const> ImageFormats();

}  // namespace vexolite_files
