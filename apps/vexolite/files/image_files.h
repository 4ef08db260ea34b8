// Image files of the command-line host: read a TIFF, PNG, FITS or JPEG file into a host document
// and write a document back in the same kind of file. Formats are recognised by their first
// bytes when reading and by the file name's extension when writing.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "files/float_range.h"
#include "hostkit/host_document.h"

// What a file says about its pixels beyond the document itself, so that a writer can keep it.
// FITS keeps its header and its storage type here; hostkit::Document has no place for them.
struct FitsFileDetails {
    bool present = false;             // the image was read from a FITS file
    int bitpix = 0;                   // the file's BITPIX (8, 16, 32, -32, -64)
    bool signedIntegers = false;      // 32-bit integers stored signed (no BZERO 2147483648)
    bool bottomUp = true;             // first stored row is the bottom one (ROWORDER says otherwise)
    std::vector<std::string> cards;   // 80-character header records other than the structural ones
    double bzero = 0.0, bscale = 1.0; // integer data: the scaling to write them back with
    std::string sourcePath;           // the file read: its other HDUs are copied into the result
    int imageHdu = 1;                 // the HDU (1 = primary) that held the image
    bool tileCompressed = false;      // the image was tile-compressed (and is written so again)
    bool compressOutput = false;      // the result's name ends in .fz: written tile-compressed
    bool checksummed = false;         // the image HDU carried CHECKSUM or DATASUM
    bool colourMosaic = false;        // BAYERPAT, XBAYROFF or YBAYROFF: a raw mosaic frame
    // What the result's HISTORY card says beside the program's name and version (its settings).
    std::string history;
};

struct ImageFileDetails {
    // The file the image was read from: a photograph's EXIF, IPTC and XMP are carried over
    // from it into a TIFF, PNG or JPEG result. Empty: nothing to carry.
    std::string sourcePath;
    bool associatedAlpha = false;  // TIFF: the extra sample is premultiplied (associated) alpha
    // The resolution a TIFF (XResolution, YResolution), PNG (pHYs) or JPEG (JFIF) file declares,
    // in dots per inch, for writing it back; 0: none.
    double dotsPerInchX = 0, dotsPerInchY = 0;
    FitsFileDetails fits;
    // How float samples in counts were divided for the filter (ScaleFloatCountsToUnit, which a
    // program calls after reading; the reader keeps the file's values); a program that writes
    // the result back calls ReturnFloatsToCounts on it first.
    FloatScaling floatScaling;
    // A raw colour-filter-array (mosaic) frame: FITS BAYERPAT or XBAYROFF, a CFA TIFF. Effects
    // belong on a debayered image.
    bool colourMosaic = false;
};

// What a reader accepts, checked against the size a file declares before any pixel is read.
struct ImageReadLimits {
    int64_t maxSide = std::numeric_limits<int32_t>::max();  // the longest side accepted
    // The memory the filter's run of the image may take (files/memory_budget.h).
    uint64_t availableMemory = std::numeric_limits<uint64_t>::max();
    bool memoryLimited = false;  // availableMemory is the user's limit (for the message)
};

// Fills `doc` (mode, size, planes, pixels, ICC profile) from the file at `path`. On failure
// returns false and puts one message into `error` that names the file and says what is wrong.
bool ReadImageFile(const std::string &path, hostkit::Document &doc, std::string &error);
bool ReadImageFile(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                   std::string &error);
bool ReadImageFile(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                   const ImageReadLimits &limits, std::string &error);

// Shapes `doc` (mode, size, planes, ICC profile; no pixels) from what the file's header says,
// for the formats whose header says it all before any pixel is decoded (TIFF). False otherwise,
// and for a file the full read would refuse: the caller then reads the file with ReadImageFile,
// which says why.
bool ReadImageFileHeader(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                         const ImageReadLimits &limits);

// Writes `doc` to `path` in the format of the extension (.tif, .tiff, .png, .fits, .fit, .fts,
// .jpg, .jpeg). The target is
// replaced only by a complete file: on failure an existing target is left as it was.
bool WriteImageFile(const std::string &path, const hostkit::Document &doc, std::string &error);

// Whether `path`'s extension names a format a result can be written in (a mistake of the
// command line when not: the caller's usage error).
bool HasImageFileExtension(const std::string &path);
// Checks made before work whose result goes to `path`: a known extension, a writable folder, and
// no folder or read-only file in the way.
bool CheckImageFileTarget(const std::string &path, std::string &error);
// Whether the format of `path`'s extension can hold `doc` (depth, transparency, profile size).
bool CheckImageFileCanStore(const std::string &path, const hostkit::Document &doc, std::string &error);
bool WriteImageFile(const std::string &path, const hostkit::Document &doc,
                    const ImageFileDetails &details, std::string &error);

namespace vexolite_files {
// Called with the file's name once a TIFF file is open and its layout read, just before its
// pixels are: where a test changes the file under the reader. Null (the default): nothing.
void SetTiffBeforePixelsHook(void (*hook)(const std::string &path));
}  // namespace vexolite_files
