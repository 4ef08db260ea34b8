// Host modes of the layouts that image files carry, and the checks a document passes before
// it is written.
#pragma once

#include <cstdint>
#include <string>

#include "files/image_files.h"
#include "hostkit/host_document.h"

namespace vexolite_files {

// The host mode of gray (1 plane) or RGB (3 planes) samples of 1, 2 or 4 (float) bytes.
int16_t ModeOfLayout(int colorPlanes, int bytesPerSample);

// Sets size, planes, depth and mode of `doc`, with no pixels yet; false (with `reason`) when the
// declared size is empty, too large to hold, or beyond the limits. Called before any pixel is
// read, so that a small file declaring a huge image costs nothing.
bool ShapeDocument(hostkit::Document &doc, uint32_t width, uint32_t height, int colorPlanes,
                   bool transparency, int bytesPerSample, const ImageReadLimits &limits, std::string &reason);

// Grows the pixels of a shaped document to hold its first `rows` rows (their new bytes are not
// cleared: the reader fills them). Readers call it as data arrives, so that memory follows the
// data actually in the file rather than the size it declares. False when memory runs out.
bool GrowToRows(hostkit::Document &doc, uint64_t rows, std::string &reason);

// Takes the whole image's memory at once when `storedBytes` of the file's coding, which shrinks
// pixels at most `largestRatio` times, could hold it all, so that growing does not copy the rows
// read so far; the system only hands out the pages as rows are written. A file too small for its
// declared size still grows row by row. False when memory runs out.
inline constexpr uint64_t kLargestDeflateRatio = 1032;
bool ReserveWholeImage(hostkit::Document &doc, uint64_t storedBytes, uint64_t largestRatio, std::string &reason);

// True when the document describes a gray or RGB image whose pixel buffer matches its size.
bool IsWritableDocument(const hostkit::Document &doc, std::string &reason);
// The same without the pixels: for a document whose pixels are still being read.
bool IsWritableLayout(const hostkit::Document &doc, std::string &reason);

}  // namespace vexolite_files
