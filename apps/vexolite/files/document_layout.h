// Host modes of the layouts that image files carry, and the checks a document passes before
// it is written.
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/host_document.h"

namespace vexolite_files {

// The host mode of gray (1 plane) or RGB (3 planes) samples of 1, 2 or 4 (float) bytes.
int16_t ModeOfLayout(int colorPlanes, int bytesPerSample);

// Sets size, planes, depth and mode of `doc` and sizes its pixels; false (with `reason`) when the
// image is too large to hold.
bool ShapeDocument(hostkit::Document &doc, uint32_t width, uint32_t height, int colorPlanes,
                   bool transparency, int bytesPerSample, std::string &reason);

// True when the document describes a gray or RGB image whose pixel buffer matches its size.
bool IsWritableDocument(const hostkit::Document &doc, std::string &reason);

}  // namespace vexolite_files
