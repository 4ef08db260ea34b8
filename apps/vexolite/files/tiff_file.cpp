// TIFF files through libtiff: 8/16-bit unsigned and 32-bit float samples, gray or RGB, with at
// most one extra (alpha) sample, strips or tiles, contiguous or separate planes.
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "files/document_layout.h"
#include "files/image_format.h"
#include "files/tiff_parallel_strips.h"

namespace vexolite_files {

namespace {

// Target size of one written strip: large enough for deflate to work well.
constexpr size_t kStripBytes = 256 * 1024;

// libtiff's error messages for one file, kept for the error text instead of going to stderr.
struct TiffMessages {
    std::string errors;
    int shown = 0;    // messages in `errors`
    int dropped = 0;  // messages beyond them (a damaged file gives one per strip)
};

// The first few library messages say what is wrong; the rest are counted.
constexpr int kTiffMessagesShown = 2;

// libtiff prints some numbers unsigned that are negative: sizes it computed from a damaged file
// (18446744072709551738 for -999999878) and the row -1 it gives for a whole strip (4294967295).
// Such a number is shown with its sign, and "at scanline -1", which tells nothing, is left out.
std::string WithSignedSizes(const std::string &text)
{
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == i) {
            shown += text[i++];
            continue;
        }
        const std::string digits = text.substr(i, end - i);
        uint64_t value = 0;
        const auto [stop, code] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        const bool parsed = code == std::errc() && stop == digits.data() + digits.size();
        if (parsed && value > uint64_t(std::numeric_limits<int64_t>::max()))
            shown += std::to_string(int64_t(value));
        else if (parsed && value == std::numeric_limits<uint32_t>::max())
            shown += "-1";
        else
            shown += digits;
        i = end;
    }
    for (size_t at; (at = shown.find(" at scanline -1")) != std::string::npos;) shown.erase(at, 15);
    return shown;
}

int CollectTiffError(TIFF *, void *userData, const char *, const char *format, va_list args)
{
    char formatted[512];
    std::vsnprintf(formatted, sizeof formatted, format, args);
    const std::string text = WithSignedSizes(formatted);
    auto *messages = static_cast<TiffMessages *>(userData);
    if (messages->shown >= kTiffMessagesShown || messages->errors.find(text) != std::string::npos) {
        ++messages->dropped;
        return 1;
    }
    if (!messages->errors.empty()) messages->errors += "; ";
    messages->errors += text;
    ++messages->shown;
    return 1;  // handled: libtiff does not pass it on to the process-wide handler
}

int IgnoreTiffWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Messages libtiff cannot tie to an open file would go to its default stderr printers.
void SilenceProcessWideTiffHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF *tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle OpenTiff(const std::string &path, const char *mode, TiffMessages &messages)
{
    SilenceProcessWideTiffHandlers();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, CollectTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffWarning, nullptr);
    TiffHandle tif(TIFFOpenExt(path.c_str(), mode, options));
    TIFFOpenOptionsFree(options);
    return tif;
}

std::string WithLibraryText(const std::string &what, const TiffMessages &messages)
{
    if (messages.errors.empty()) return what;
    const std::string more = messages.dropped > 0 ? "; " + std::to_string(messages.dropped) + " more like it" : "";
    return what + " (" + messages.errors + more + ")";
}

bool HasTiffSignature(const uint8_t *head, size_t length)
{
    if (length < 4) return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

// ---- Reading ----

struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    int colorPlanes = 0;
    bool transparency = false;
    bool associatedAlpha = false;
    bool colourMosaic = false;  // a raw colour-filter-array frame (one plane of mosaic samples)
};

// Colour planes of the photometric interpretation, or 0 with `reason` for the ones we refuse.
int ColorPlanesOfPhotometric(TIFF *tif, uint16_t photometric, std::string &reason)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: return 1;
    case PHOTOMETRIC_CFA: return 1;  // a raw mosaic, read as the gray samples it stores
    case PHOTOMETRIC_RGB: return 3;
    case PHOTOMETRIC_PALETTE: reason = "palette (indexed) images are not supported"; return 0;
    case PHOTOMETRIC_SEPARATED: reason = "CMYK images are not supported"; return 0;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: reason = "Lab images are not supported"; return 0;
    case PHOTOMETRIC_MINISWHITE: reason = "min-is-white gray images are not supported"; return 0;
    case PHOTOMETRIC_YCBCR: {
        // JPEG-compressed YCbCr is the usual way of storing 8-bit RGB photographs in TIFF;
        // the JPEG codec converts it back to RGB for us.
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        if (compression == COMPRESSION_JPEG && TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return 3;
        reason = "YCbCr images are not supported";
        return 0;
    }
    default: reason = "photometric interpretation " + std::to_string(photometric) + " is not supported"; return 0;
    }
}

// The resolution tags, in dots per inch (a resolution without a unit says no size).
void ReadResolution(TIFF *tif, ImageFileDetails &details)
{
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double unitsPerInch = unit == RESUNIT_INCH ? 1.0 : unit == RESUNIT_CENTIMETER ? 2.54 : 0.0;
    if (unitsPerInch == 0 || !TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) ||
        !(x > 0) || !(y > 0))
        return;
    details.dotsPerInchX = x * unitsPerInch;
    details.dotsPerInchY = y * unitsPerInch;
}

bool CheckSampleType(const TiffLayout &layout, std::string &reason)
{
    const std::string bits = std::to_string(layout.bitsPerSample);
    switch (layout.sampleFormat) {
    case SAMPLEFORMAT_INT: reason = "signed-integer samples are not supported"; return false;
    case SAMPLEFORMAT_IEEEFP:
        if (layout.bitsPerSample == 32) return true;
        reason = bits + "-bit floating-point samples are not supported";
        return false;
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_VOID:
        if (layout.bitsPerSample == 8 || layout.bitsPerSample == 16) return true;
        reason = layout.bitsPerSample == 32 ? "32-bit integer samples are not supported"
                                            : bits + "-bit samples are not supported";
        return false;
    default: reason = "sample format " + std::to_string(layout.sampleFormat) + " is not supported"; return false;
    }
}

bool CheckExtraSamples(TIFF *tif, TiffLayout &layout, std::string &reason)
{
    if (layout.samplesPerPixel < layout.colorPlanes) {
        reason = std::to_string(layout.samplesPerPixel) + " samples per pixel are too few for the image's colours";
        return false;
    }
    const int extras = layout.samplesPerPixel - layout.colorPlanes;
    if (extras > 1) {
        reason = "more than one extra sample is not supported";
        return false;
    }
    layout.transparency = extras == 1;
    uint16_t count = 0;
    uint16_t *kinds = nullptr;
    if (layout.transparency && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1)
        layout.associatedAlpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    // An unspecified extra sample is taken as (unassociated) alpha, as most programs do.
    return true;
}

bool ReadTiffLayout(TIFF *tif, TiffLayout &layout, std::string &reason)
{
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height)) {
        reason = "the TIFF file has no image size";
        return false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planarConfig);
    uint16_t photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    if (layout.bitsPerSample == 1) {
        reason = "1-bit (bilevel) images are not supported";
        return false;
    }
    layout.colorPlanes = ColorPlanesOfPhotometric(tif, photometric, reason);
    layout.colourMosaic = photometric == PHOTOMETRIC_CFA;
    return layout.colorPlanes != 0 && CheckSampleType(layout, reason) && CheckExtraSamples(tif, layout, reason);
}

// One decoded strip or tile: `width` x `rows` pixels at (x, y) holding either all planes
// interleaved or only plane `plane`. Tiles may reach past the image's right and bottom edges.
struct DecodedBlock {
    const uint8_t *data;
    uint32_t x, y, width, rows;
    bool allPlanes;
    int plane;
};

void PlaceBlock(const DecodedBlock &block, hostkit::Document &doc)
{
    const size_t sampleBytes = size_t(doc.bytesPerSample);
    const size_t planes = size_t(doc.planes());
    const size_t blockPlanes = block.allPlanes ? planes : 1;
    const uint32_t columns = std::min(block.width, uint32_t(doc.width) - block.x);
    const uint32_t rows = std::min(block.rows, uint32_t(doc.height) - block.y);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t *source = block.data + size_t(r) * block.width * blockPlanes * sampleBytes;
        uint8_t *target = doc.pixels.data() + ((size_t(block.y) + r) * size_t(doc.width) + block.x) * planes * sampleBytes;
        if (block.allPlanes) {
            std::memcpy(target, source, columns * planes * sampleBytes);
            continue;
        }
        target += size_t(block.plane) * sampleBytes;
        for (uint32_t c = 0; c < columns; ++c)
            std::memcpy(target + c * planes * sampleBytes, source + c * sampleBytes, sampleBytes);
    }
}

const char kDamaged[] = "cannot read the image data; the file may be truncated or damaged";

// How deflate strips of interleaved samples store them, when they are decoded on every
// processor; nothing for other files.
std::optional<StripCoding> ParallelStripCoding(TIFF *tif, const TiffLayout &layout, const hostkit::Document &doc,
                                               uint32_t rowsPerStrip)
{
    uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE, fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_DEFLATE) return std::nullopt;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    StripCoding coding;
    coding.width = layout.width;
    coding.samplesPerPixel = doc.planes();
    coding.bytesPerSample = doc.bytesPerSample;
    coding.predictor = predictor;
    coding.byteSwapped = TIFFIsByteSwapped(tif) != 0;
    const bool usable = layout.planarConfig == PLANARCONFIG_CONTIG && fillOrder == FILLORDER_MSB2LSB &&
                        layout.samplesPerPixel == doc.planes() && CanCodeStrips(coding) &&
                        size_t(rowsPerStrip) * coding.RowBytes() <= kLargestParallelStrip;
    return usable ? std::optional<StripCoding>(coding) : std::nullopt;
}

// Uncompressed strips the file holds at least half of get the whole image's memory at once,
// so that growing the document copies nothing.
bool ReserveForUncompressedStrips(TIFF *tif, hostkit::Document &doc, std::string &reason)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    struct stat info {};
    if (compression != COMPRESSION_NONE || fstat(TIFFFileno(tif), &info) != 0 || info.st_size <= 0) return true;
    uint64_t stored = 0;
    for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
        int error = 0;
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, strip, &error);
        if (!error) stored += bytes;
    }
    // Strips may claim the same bytes of the file: the file's size bounds what they hold.
    return ReserveWholeImage(doc, std::min(stored, uint64_t(info.st_size)), 2, reason);
}

bool ReadStrips(TIFF *tif, const TiffLayout &layout, hostkit::Document &doc, std::string &reason,
                const TiffMessages &messages)
{
    const bool contiguous = layout.planarConfig == PLANARCONFIG_CONTIG;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, layout.height);
    const tmsize_t stripSize = TIFFStripSize(tif);
    const size_t rowBytes = size_t(layout.width) * (contiguous ? doc.planes() : 1) * doc.bytesPerSample;
    if (stripSize <= 0 || size_t(stripSize) < rowBytes) {
        reason = WithLibraryText("the TIFF strip layout is invalid", messages);
        return false;
    }
    if (const std::optional<StripCoding> coding = ParallelStripCoding(tif, layout, doc, rowsPerStrip)) {
        // Strips that do not decode here are read by libtiff, which says what is wrong with them.
        const auto readWithLibrary = [&](uint32_t firstRow, uint32_t rows, uint8_t *target) {
            const tmsize_t bytes = tmsize_t(size_t(rows) * rowBytes);
            if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, firstRow, 0), target, bytes) >= bytes) return true;
            reason = WithLibraryText(kDamaged, messages);
            return false;
        };
        return ReadDeflateStrips(tif, *coding, rowsPerStrip, doc, readWithLibrary, reason);
    }
    // A large strip is decoded a row at a time, so that a short file declaring a huge strip is
    // found out before the whole strip's memory is taken.
    if (size_t(rowsPerStrip) * rowBytes > kLargestParallelStrip) {
        std::vector<uint8_t> row(contiguous ? 0 : rowBytes);
        for (int plane = 0; plane < (contiguous ? 1 : doc.planes()); ++plane)
            for (uint32_t y = 0; y < layout.height; ++y) {
                if (!GrowToRows(doc, uint64_t(y) + 1, reason)) return false;
                uint8_t *target = contiguous ? doc.pixels.data() + size_t(y) * doc.rowBytes() : row.data();
                if (TIFFReadScanline(tif, target, y, uint16_t(plane)) < 0) {
                    reason = WithLibraryText(kDamaged, messages);
                    return false;
                }
                if (!contiguous) PlaceBlock({row.data(), 0, y, layout.width, 1, false, plane}, doc);
            }
        return true;
    }
    // Interleaved strips decode straight into the document, which grows strip by strip; planes
    // stored apart pass through a buffer of one strip's rows of one plane.
    if (!ReserveForUncompressedStrips(tif, doc, reason)) return false;
    std::vector<uint8_t> buffer;
    const int passes = contiguous ? 1 : doc.planes();
    for (int plane = 0; plane < passes; ++plane) {
        for (uint32_t y = 0; y < layout.height; y += rowsPerStrip) {
            const uint32_t rows = std::min(rowsPerStrip, layout.height - y);
            const size_t bytes = size_t(rows) * rowBytes;
            if (!GrowToRows(doc, uint64_t(y) + rows, reason)) return false;
            uint8_t *target = doc.pixels.data() + size_t(y) * doc.rowBytes();
            if (!contiguous) {
                buffer.resize(bytes);
                target = buffer.data();
            }
            const tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, uint16_t(plane)), target, tmsize_t(bytes));
            if (got < 0 || size_t(got) < bytes) {
                reason = WithLibraryText(kDamaged, messages);
                return false;
            }
            if (!contiguous) PlaceBlock({buffer.data(), 0, y, layout.width, rows, false, plane}, doc);
        }
    }
    return true;
}

bool ReadTiles(TIFF *tif, const TiffLayout &layout, hostkit::Document &doc, std::string &reason,
               const TiffMessages &messages)
{
    const bool contiguous = layout.planarConfig == PLANARCONFIG_CONTIG;
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileRowSize = TIFFTileRowSize(tif);
    const size_t sampleBytes = size_t(doc.bytesPerSample) * (contiguous ? doc.planes() : 1);
    const size_t tileRowBytes = size_t(tileWidth) * sampleBytes;
    if (tileWidth == 0 || tileHeight == 0 || tileRowSize <= 0 || size_t(tileRowSize) != tileRowBytes) {
        reason = WithLibraryText("the TIFF tile layout is invalid", messages);
        return false;
    }
    // Only the rows of a tile inside the image are decoded, so the buffer follows the image's
    // height; a tile far wider than the image would still make it grow, and is refused.
    const uint32_t bufferRows = std::min(tileHeight, layout.height);
    const uint64_t imageBytes = uint64_t(doc.rowBytes()) * doc.height;
    if (uint64_t(bufferRows) * tileRowBytes > 2 * imageBytes + (uint64_t(4) << 20)) {
        reason = "the TIFF tile layout is invalid (tiles of " + std::to_string(tileWidth) + " x " +
                 std::to_string(tileHeight) + " pixels for a " + std::to_string(layout.width) + " x " +
                 std::to_string(layout.height) + " image)";
        return false;
    }
    std::vector<uint8_t> buffer(size_t(bufferRows) * tileRowBytes);
    const int passes = contiguous ? 1 : doc.planes();
    for (int plane = 0; plane < passes; ++plane) {
        for (uint32_t y = 0; y < layout.height; y += tileHeight) {
            const uint32_t rows = std::min(tileHeight, layout.height - y);
            if (!GrowToRows(doc, uint64_t(y) + rows, reason)) return false;
            const tmsize_t expected = tmsize_t(size_t(rows) * tileRowBytes);
            for (uint32_t x = 0; x < layout.width; x += tileWidth) {
                const ttile_t tile = TIFFComputeTile(tif, x, y, 0, uint16_t(plane));
                if (TIFFReadEncodedTile(tif, tile, buffer.data(), expected) < expected) {
                    reason = WithLibraryText(kDamaged, messages);
                    return false;
                }
                PlaceBlock({buffer.data(), x, y, tileWidth, rows, contiguous, plane}, doc);
            }
        }
    }
    return true;
}

void ReadIccProfile(TIFF *tif, hostkit::Document &doc)
{
    uint32_t size = 0;
    const uint8_t *data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) && data && size > 0) doc.iccProfile.assign(data, data + size);
}

void (*gBeforePixelsHook)(const std::string &path) = nullptr;

// Opens the file and shapes the document from its layout, before any pixel is read; null
// with `reason` when the file or its layout is refused.
TiffHandle OpenShaped(const std::string &path, hostkit::Document &doc, TiffLayout &layout, const ImageReadLimits &limits,
                      TiffMessages &messages, std::string &reason)
{
    // "m": read with read(), never through a mapping of the file. A file that shrinks while it is
    // read (a capture program rewriting a frame) then gives a short read and a message, where a
    // mapped page past the new end would end the process with SIGBUS.
    TiffHandle tif = OpenTiff(path, "rm", messages);
    if (!tif) {
        reason = WithLibraryText("not a readable TIFF file; it may be truncated or damaged", messages);
        return nullptr;
    }
    if (!ReadTiffLayout(tif.get(), layout, reason)) return nullptr;
    if (!ShapeDocument(doc, layout.width, layout.height, layout.colorPlanes, layout.transparency,
                       layout.bitsPerSample / 8, limits, reason))
        return nullptr;
    return tif;
}

bool ReadTiff(const std::string &path, hostkit::Document &doc, ImageFileDetails &details, const ImageReadLimits &limits,
              std::string &reason)
{
    TiffMessages messages;
    TiffLayout layout;
    TiffHandle tif = OpenShaped(path, doc, layout, limits, messages, reason);
    if (!tif) return false;
    if (gBeforePixelsHook) gBeforePixelsHook(path);
    const bool read = TIFFIsTiled(tif.get()) ? ReadTiles(tif.get(), layout, doc, reason, messages)
                                              : ReadStrips(tif.get(), layout, doc, reason, messages);
    if (!read) return false;
    ReadIccProfile(tif.get(), doc);
    ReadResolution(tif.get(), details);
    details.associatedAlpha = layout.associatedAlpha;
    details.colourMosaic = layout.colourMosaic;
    return true;
}

}  // namespace

bool ReadTiffHeader(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                    const ImageReadLimits &limits, std::string &reason)
{
    TiffMessages messages;
    TiffLayout layout;
    TiffHandle tif = OpenShaped(path, doc, layout, limits, messages, reason);
    if (!tif) return false;
    ReadIccProfile(tif.get(), doc);
    details.associatedAlpha = layout.associatedAlpha;
    details.colourMosaic = layout.colourMosaic;
    return true;
}

namespace {

// ---- Writing ----

bool SetTiffFields(TIFF *tif, const hostkit::Document &doc, const ImageFileDetails &details, uint16_t predictor,
                   uint32_t rowsPerStrip)
{
    const bool isFloat = doc.bytesPerSample == 4;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(doc.height)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(doc.planes())) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(doc.bitDepth())) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, doc.colorPlanes == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
              TIFFSetField(tif, TIFFTAG_SOFTWARE, "Vexolite Pro 3") &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
              TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    if (ok && doc.hasTransparency) {
        const uint16_t kind = details.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    if (ok && !doc.iccProfile.empty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(doc.iccProfile.size()), doc.iccProfile.data());
    if (ok && details.dotsPerInchX > 0 && details.dotsPerInchY > 0)
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(details.dotsPerInchX)) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(details.dotsPerInchY)) &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    return ok;
}

bool WriteTiff(const std::string &path, const hostkit::Document &doc, const ImageFileDetails &details, std::string &reason)
{
    // Classic TIFF offsets are 32 bits; images that might not fit go into BigTIFF.
    const bool big = doc.pixels.size() + doc.iccProfile.size() > (uint64_t(1) << 32) - (uint64_t(1) << 24);
    TiffMessages messages;
    TiffHandle tif = OpenTiff(path, big ? "w8" : "w", messages);
    if (!tif) {
        reason = WithLibraryText("cannot create the TIFF file", messages);
        return false;
    }
    StripCoding coding;
    coding.width = uint32_t(doc.width);
    coding.samplesPerPixel = doc.planes();
    coding.bytesPerSample = doc.bytesPerSample;
    // Differencing makes smooth sky compress far better and is undone exactly on reading.
    coding.predictor = doc.bytesPerSample == 4 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL;
    const uint32_t rowsPerStrip = uint32_t(std::clamp<size_t>(kStripBytes / doc.rowBytes(), 1, size_t(doc.height)));
    if (!SetTiffFields(tif.get(), doc, details, coding.predictor, rowsPerStrip)) {
        reason = WithLibraryText("cannot describe the image in TIFF", messages);
        return false;
    }
    if (!WriteDeflateStrips(tif.get(), coding, rowsPerStrip, doc, reason)) {
        reason = WithLibraryText(reason, messages);
        return false;
    }
    if (!TIFFFlush(tif.get())) {
        reason = WithLibraryText("cannot write the image data", messages);
        return false;
    }
    tif.reset();
    if (!messages.errors.empty()) reason = WithLibraryText("cannot finish the TIFF file", messages);
    return messages.errors.empty();
}

const char *const kTiffExtensions[] = {".tif", ".tiff", nullptr};

}  // namespace

void SetTiffBeforePixelsHook(void (*hook)(const std::string &path)) { gBeforePixelsHook = hook; }

extern const ImageFormat kTiffFormat = {"TIFF", kTiffExtensions, HasTiffSignature, ReadTiff, WriteTiff, nullptr};

}  // namespace vexolite_files
