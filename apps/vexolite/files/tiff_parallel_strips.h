// A TIFF image's deflate strips read and written on every processor: libtiff moves the stored
// bytes in file order, and the strips are decompressed straight into the document's rows, or
// compressed straight from them, in parallel batches.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "files/tiff_strip_codec.h"
#include "hostkit/host_document.h"

namespace vexolite_files {

// Largest decoded strip taken whole; larger strips are left to libtiff's row-by-row reading.
inline constexpr size_t kLargestParallelStrip = 16 << 20;

// Reads rows y .. y + rows of the image with libtiff into `target`; false when it cannot.
using StripReader = std::function<bool(uint32_t firstRow, uint32_t rows, uint8_t *target)>;

// Fills the document's rows from the file's strips (interleaved samples, `rowsPerStrip` rows
// each, every strip at most kLargestParallelStrip decoded). A strip whose stored bytes do not
// decode here exactly (damaged, padded, or stored beyond the end of the file) goes to
// `readWithLibrary` instead, so that its errors are libtiff's. The document grows as strips
// arrive; false with `reason` when memory runs out or `readWithLibrary` fails.
bool ReadDeflateStrips(TIFF *tif, const StripCoding &coding, uint32_t rowsPerStrip, hostkit::Document &doc,
                       const StripReader &readWithLibrary, std::string &reason);

// Writes the document's rows as deflate strips of `rowsPerStrip` rows, into a file whose fields
// (compression, predictor, rows per strip) already say so. False with `reason` (without
// libtiff's own messages) on failure.
bool WriteDeflateStrips(TIFF *tif, const StripCoding &coding, uint32_t rowsPerStrip, const hostkit::Document &doc,
                        std::string &reason);

}  // namespace vexolite_files
