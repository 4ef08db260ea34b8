// FITS files through cfitsio: the first image HDU, 2-D (gray) or a cube of 3 planes (RGB),
// stored as 8-, 16-, 32-bit integers or 32-/64-bit floats.
//
// How samples become document samples:
//   BITPIX 8, unsigned          8-bit document, the stored byte
//   BITPIX 16 with BZERO 32768  16-bit document, the unsigned value
//   every other type            float document holding the physical value (BZERO + BSCALE x
//                               stored, in double precision): signed 16-bit data keep their
//                               negative samples, and 32-bit counts are counts like float ones
// Writing reverses this: 8 and 16 bits as unsigned integers (16 bits with BZERO 32768), float
// documents read from integers back into the same integer type with the same BZERO and BSCALE
// (rounded to the nearest stored value, clamped to its range), from 64-bit floats back into
// 64-bit floats, all others as 32-bit floats.
//
// FITS stores the bottom row first. The document's top row is the last stored row, so an image
// looks the same as in astronomy viewers; a ROWORDER = 'TOP-DOWN' card keeps the stored order.
// Writing uses the same order the file was read with.
#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "files/document_layout.h"
#include "files/image_format.h"

namespace vexolite_files {

namespace {

constexpr size_t kCardLength = 80;

struct FitsCloser {
    void operator()(fitsfile *file) const
    {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using FitsHandle = std::unique_ptr<fitsfile, FitsCloser>;

// cfitsio's own text for a failure: the status text and the first message of its stack.
std::string WithLibraryText(const std::string &what, int status)
{
    char statusText[FLEN_STATUS] = {};
    fits_get_errstatus(status, statusText);
    char first[FLEN_ERRMSG] = {};
    const bool hasMessage = fits_read_errmsg(first) != 0;
    fits_clear_errmsg();
    std::string detail = statusText;
    if (hasMessage && first[0] && detail != first) detail += ": " + std::string(first);
    while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    return detail.empty() ? what : what + " (" + detail + ")";
}

// A FITS file, or a gzip file (as archives ship FITS frames), which cfitsio opens itself.
bool HasFitsSignature(const uint8_t *head, size_t length)
{
    return (length >= 8 && std::memcmp(head, "SIMPLE  ", 8) == 0) || (length >= 2 && head[0] == 0x1F && head[1] == 0x8B);
}

// ---- Reading ----

struct FitsLayout {
    int bitpix = 0;
    int naxis = 0;
    LONGLONG naxes[3] = {0, 0, 1};
    int colorPlanes = 0;
};

// Moves to the first HDU holding an image (compressed images live in extensions).
bool FindImage(fitsfile *file, FitsLayout &layout, std::string &reason)
{
    for (int status = 0;;) {
        int type = 0;
        fits_get_hdu_type(file, &type, &status);
        if (status == 0 && type == IMAGE_HDU) fits_get_img_paramll(file, 3, &layout.bitpix, &layout.naxis, layout.naxes, &status);
        if (status != 0) {
            reason = WithLibraryText("the FITS header is damaged", status);
            return false;
        }
        if (type == IMAGE_HDU && layout.naxis > 0) return true;
        fits_movrel_hdu(file, 1, nullptr, &status);
        if (status == END_OF_FILE) {
            fits_clear_errmsg();
            reason = "the FITS file holds no image";
            return false;
        }
        if (status != 0) {
            reason = WithLibraryText("the FITS file is damaged", status);
            return false;
        }
    }
}

bool CheckLayout(FitsLayout &layout, std::string &reason)
{
    if (layout.naxis < 2 || layout.naxis > 3) {
        reason = std::to_string(layout.naxis) + "-dimensional FITS images are not supported (only 2-D frames and RGB cubes)";
        return false;
    }
    const LONGLONG planes = layout.naxis == 3 ? layout.naxes[2] : 1;
    if (planes != 1 && planes != 3) {
        reason = "FITS cubes of " + std::to_string(planes) + " planes are not supported (only 1 or 3)";
        return false;
    }
    if (layout.bitpix == LONGLONG_IMG) {
        reason = "64-bit integer FITS images are not supported";
        return false;
    }
    if (layout.naxes[0] < 0 || layout.naxes[1] < 0 || layout.naxes[0] > 0xFFFFFFFFLL || layout.naxes[1] > 0xFFFFFFFFLL) {
        reason = "the image is too large (" + std::to_string(layout.naxes[0]) + " x " + std::to_string(layout.naxes[1]) + ")";
        return false;
    }
    layout.colorPlanes = int(planes);
    return true;
}

// The document's bytes per sample for data whose values are of cfitsio's equivalent type.
int BytesPerSampleOfType(int equivalentType) {
    return equivalentType == BYTE_IMG ? 1 : equivalentType == USHORT_IMG ? 2 : 4;
}

std::string WithoutTrailingBlanks(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string KeywordOf(const std::string &card)
{
    return WithoutTrailingBlanks(card.substr(0, std::min<size_t>(8, card.size())));
}

std::string StringValueOf(const std::string &card)
{
    const size_t open = card.find('\'');
    const size_t close = open == std::string::npos ? open : card.find('\'', open + 1);
    if (close == std::string::npos) return "";
    return WithoutTrailingBlanks(card.substr(open + 1, close - open - 1));
}

// The header records other than those that describe the data's structure, which the writer
// makes anew. A tile-compressed image yields the header of the uncompressed image.
bool ReadCards(fitsfile *file, FitsFileDetails &fits, std::string &reason)
{
    // The writer makes the structure anew (and the compression's own cards when it compresses);
    // DATE and the checksums are written for the new data.
    char structural[][FLEN_KEYWORD] = {"SIMPLE", "XTENSION", "BITPIX",  "NAXIS",   "NAXIS#",  "EXTEND",
                                       "PCOUNT", "GCOUNT",   "BZERO",   "BSCALE",  "BLANK",   "CHECKSUM",
                                       "DATASUM", "DATE",    "TFIELDS", "TTYPE#",  "TFORM#",  "TUNIT#",
                                       "THEAP",  "ZIMAGE",   "ZCMPTYPE", "ZBITPIX", "ZNAXIS",  "ZNAXIS#",
                                       "ZTILE#", "ZNAME#",   "ZVAL#",   "ZQUANTIZ", "ZDITHER0", "ZSIMPLE",
                                       "ZEXTEND", "ZTENSION", "ZPCOUNT", "ZGCOUNT", "ZBLANK",  "ZHECKSUM",
                                       "ZDATASUM", "ZBLOCKED"};
    char *excluded[std::size(structural)];
    for (size_t i = 0; i < std::size(structural); ++i) excluded[i] = structural[i];
    char *header = nullptr;
    int count = 0;
    int status = 0;
    fits_hdr2str(file, 0, excluded, int(std::size(excluded)), &header, &count, &status);
    if (status != 0) {
        reason = WithLibraryText("the FITS header is damaged", status);
        return false;
    }
    const size_t length = std::strlen(header);
    for (size_t at = 0; at + kCardLength <= length; at += kCardLength) {
        std::string card(header + at, kCardLength);
        if (KeywordOf(card) == "END") break;  // the string ends with it
        if (KeywordOf(card) == "ROWORDER") fits.bottomUp = StringValueOf(card) != "TOP-DOWN";
        if (KeywordOf(card) == "BAYERPAT" || KeywordOf(card) == "XBAYROFF" || KeywordOf(card) == "YBAYROFF")
            fits.colourMosaic = true;
        fits.cards.push_back(std::move(card));
    }
    fits_free_memory(header, &status);
    return true;
}

bool HasKeyword(fitsfile *file, const char *keyword)
{
    char card[FLEN_CARD] = {};
    int status = 0;
    const bool found = fits_read_card(file, keyword, card, &status) == 0;
    fits_clear_errmsg();
    return found;
}

// BZERO and BSCALE of integer data (absent: 0 and 1), for writing them back alike.
void ReadScaling(fitsfile *file, FitsFileDetails &fits)
{
    int status = 0;
    if (fits_read_key(file, TDOUBLE, "BZERO", &fits.bzero, nullptr, &status) != 0) fits.bzero = 0.0;
    status = 0;
    if (fits_read_key(file, TDOUBLE, "BSCALE", &fits.bscale, nullptr, &status) != 0 || fits.bscale == 0.0) fits.bscale = 1.0;
    fits_clear_errmsg();
}

// Reads stored row `fitsRow` (0-based) of `plane` into document row `y`.
bool ReadRow(fitsfile *file, const FitsLayout &layout, hostkit::Document &doc, int plane, LONGLONG fitsRow, size_t y,
             std::vector<double> &values, int &status)
{
    LONGLONG first[3] = {1, fitsRow + 1, plane + 1};
    const size_t width = size_t(doc.width);
    const size_t planes = size_t(doc.planes());
    uint8_t *row = doc.pixels.data() + y * doc.rowBytes();
    if (layout.bitpix == FLOAT_IMG) {
        // Floats go through unchanged, bit for bit (NaNs included); a gray row straight into
        // the document.
        if (planes == 1) return fits_read_pixll(file, TFLOAT, first, LONGLONG(width), nullptr, row, nullptr, &status) == 0;
        std::vector<float> floats(width);
        if (fits_read_pixll(file, TFLOAT, first, LONGLONG(width), nullptr, floats.data(), nullptr, &status)) return false;
        for (size_t x = 0; x < width; ++x) std::memcpy(row + (x * planes + plane) * 4, &floats[x], 4);
        return true;
    }
    if (fits_read_pixll(file, TDOUBLE, first, LONGLONG(width), nullptr, values.data(), nullptr, &status)) return false;
    for (size_t x = 0; x < width; ++x) {
        uint8_t *sample = row + (x * planes + plane) * size_t(doc.bytesPerSample);
        const double value = values[x];
        if (doc.bytesPerSample == 1) {
            *sample = uint8_t(std::clamp(std::nearbyint(value), 0.0, 255.0));
        } else if (doc.bytesPerSample == 2) {
            const uint16_t v = uint16_t(std::clamp(std::nearbyint(value), 0.0, 65535.0));
            std::memcpy(sample, &v, 2);
        } else {
            const float v = float(value);
            std::memcpy(sample, &v, 4);
        }
    }
    return true;
}

// The bytes of image data the file really holds for the current HDU (compressed ones: their
// table's bytes).
uint64_t StoredDataBytes(fitsfile *file, const std::string &path)
{
    LONGLONG headerStart = 0, dataStart = 0, dataEnd = 0;
    int status = 0;
    struct stat info {};
    if (fits_get_hduaddrll(file, &headerStart, &dataStart, &dataEnd, &status) != 0 || stat(path.c_str(), &info) != 0)
        return 0;
    const LONGLONG end = std::min<LONGLONG>(dataEnd, LONGLONG(info.st_size));
    return end > dataStart ? uint64_t(end - dataStart) : 0;
}

// Stored rows are read in the file's order, so that memory grows only with rows the file really
// holds. A file that can hold the whole image gets its memory at once (the system hands out
// the pages only as rows are written), and its rows go straight to their place; otherwise a
// bottom-up image is turned over once all are in.
bool ReadPixels(fitsfile *file, const FitsLayout &layout, const FitsFileDetails &fits, uint64_t storedBytes,
                hostkit::Document &doc, std::string &reason)
{
    std::vector<double> values(size_t(doc.width));
    const LONGLONG height = doc.height;
    const size_t wholeBytes = size_t(height) * doc.rowBytes();
    const bool whole = storedBytes >= wholeBytes;  // every FITS type stores at least the document's bytes
    if (whole) {
        try {
            doc.pixels.resize(wholeBytes);
        } catch (const std::bad_alloc &) {
            reason = "not enough memory for a " + std::to_string(doc.width) + " x " + std::to_string(doc.height) + " image";
            return false;
        }
    }
    const bool turnedOnRead = whole && fits.bottomUp;
    for (int plane = 0; plane < doc.colorPlanes; ++plane)
        for (LONGLONG fitsRow = 0; fitsRow < height; ++fitsRow) {
            if (!whole && !GrowToRows(doc, uint64_t(fitsRow) + 1, reason)) return false;
            int status = 0;
            const size_t y = size_t(turnedOnRead ? height - 1 - fitsRow : fitsRow);
            if (!ReadRow(file, layout, doc, plane, fitsRow, y, values, status)) {
                reason = WithLibraryText("cannot read the image data; the file may be truncated or damaged", status);
                return false;
            }
        }
    if (fits.bottomUp && !turnedOnRead) {
        const size_t rowBytes = doc.rowBytes();
        std::vector<uint8_t> swap(rowBytes);
        for (size_t top = 0, bottom = size_t(height) - 1; top < bottom; ++top, --bottom) {
            uint8_t *a = doc.pixels.data() + top * rowBytes;
            uint8_t *b = doc.pixels.data() + bottom * rowBytes;
            std::memcpy(swap.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, swap.data(), rowBytes);
        }
    }
    return true;
}

bool ReadFits(const std::string &path, hostkit::Document &doc, ImageFileDetails &details, const ImageReadLimits &limits,
              std::string &reason)
{
    fits_clear_errmsg();
    fitsfile *opened = nullptr;
    int status = 0;
    // The disk-file call takes the name literally (no cfitsio filename syntax such as "[1]").
    fits_open_diskfile(&opened, path.c_str(), READONLY, &status);
    FitsHandle file(opened);
    if (status != 0) {
        reason = WithLibraryText("not a readable FITS file; the header may be damaged", status);
        return false;
    }
    FitsLayout layout;
    if (!FindImage(file.get(), layout, reason) || !CheckLayout(layout, reason)) return false;
    FitsFileDetails fits;
    fits.present = true;
    fits.bitpix = layout.bitpix;
    fits.sourcePath = path;
    fits_get_hdu_num(file.get(), &fits.imageHdu);
    fits.tileCompressed = fits_is_compressed_image(file.get(), &status) != 0;
    fits.checksummed = HasKeyword(file.get(), "CHECKSUM") || HasKeyword(file.get(), "DATASUM");
    if (!ReadCards(file.get(), fits, reason)) return false;
    int equivalent = layout.bitpix;
    if (layout.bitpix > 0) {
        fits_get_img_equivtype(file.get(), &equivalent, &status);
        fits.signedIntegers = equivalent != ULONG_IMG;
        ReadScaling(file.get(), fits);
    }
    if (!ShapeDocument(doc, uint32_t(layout.naxes[0]), uint32_t(layout.naxes[1]), layout.colorPlanes, false,
                       BytesPerSampleOfType(equivalent), limits, reason))
        return false;
    if (!ReadPixels(file.get(), layout, fits, StoredDataBytes(file.get(), path), doc, reason)) return false;
    details.colourMosaic = fits.colourMosaic;
    details.fits = std::move(fits);
    details.associatedAlpha = false;
    return true;
}

// ---- Writing ----

// The storage type a document is written in (see the table at the top).
int BitpixForDocument(const hostkit::Document &doc, const FitsFileDetails &fits)
{
    if (doc.bytesPerSample == 1) return BYTE_IMG;
    if (doc.bytesPerSample == 2) return USHORT_IMG;
    if (fits.present && fits.bitpix > 0) return fits.bitpix;  // integers read into floats
    if (fits.present && fits.bitpix == DOUBLE_IMG) return DOUBLE_IMG;
    return FLOAT_IMG;
}

// Float documents go back into the integers they were read from with the input's BZERO and
// BSCALE; cfitsio then stores (value - BZERO) / BSCALE rounded to the nearest integer.
bool WritesScaledIntegers(const hostkit::Document &doc, int bitpix)
{
    return doc.bytesPerSample == 4 && bitpix > 0;
}

// The cards of the input's scaling; the stored integers are worked out here (PackRow) and
// handed over as they are, since a compressed image takes no conversion on the way.
bool WriteScaling(fitsfile *file, const FitsFileDetails &fits, std::string &reason)
{
    int status = 0;
    if (fits.bscale != 1.0 || fits.bzero != 0.0) {
        double bscale = fits.bscale, bzero = fits.bzero;
        fits_update_key(file, TDOUBLE, "BSCALE", &bscale, nullptr, &status);
        fits_update_key(file, TDOUBLE, "BZERO", &bzero, nullptr, &status);
    }
    fits_set_bscale(file, 1.0, 0.0, &status);
    if (status != 0) reason = WithLibraryText("cannot write BZERO and BSCALE", status);
    return status == 0;
}

// The stored integer for a physical value: (value - BZERO) / BSCALE rounded to the nearest,
// clamped to what `bitpix` holds; NaN (no integer stands for it) becomes BZERO.
double StoredInteger(int bitpix, const FitsFileDetails &fits, float value)
{
    const double lowest = bitpix == BYTE_IMG ? 0.0 : bitpix == SHORT_IMG ? -32768.0 : -2147483648.0;
    const double highest = bitpix == BYTE_IMG ? 255.0 : bitpix == SHORT_IMG ? 32767.0 : 2147483647.0;
    if (std::isnan(value)) return std::clamp(0.0, lowest, highest);
    return std::clamp(std::nearbyint((double(value) - fits.bzero) / fits.bscale), lowest, highest);
}

template <class Stored>
void PutStored(uint8_t *packed, size_t x, double stored)
{
    const Stored value = Stored(stored);
    std::memcpy(packed + x * sizeof(Stored), &value, sizeof value);
}


// Writes the kept cards that the new header does not already hold (cfitsio adds its own
// comment about the format to every primary header).
bool WriteCards(fitsfile *file, const FitsFileDetails &fits, std::string &reason)
{
    int status = 0;
    int existing = 0;
    fits_get_hdrspace(file, &existing, nullptr, &status);
    std::set<std::string> present;
    for (int i = 1; i <= existing && status == 0; ++i) {
        char card[FLEN_CARD] = {};
        fits_read_record(file, i, card, &status);
        present.insert(WithoutTrailingBlanks(card));
    }
    for (const std::string &card : fits.cards) {
        const std::string trimmed = WithoutTrailingBlanks(card);
        if (status != 0 || present.count(trimmed)) continue;
        fits_write_record(file, trimmed.c_str(), &status);
        if (status != 0) {
            reason = WithLibraryText("cannot write the header card " + KeywordOf(card), status);
            return false;
        }
    }
    if (status != 0) reason = WithLibraryText("cannot write the FITS header", status);
    return status == 0;
}

// Document row `y`, plane `plane`, in the type cfitsio is handed for `bitpix`.
void PackRow(const hostkit::Document &doc, int bitpix, const FitsFileDetails &fits, int plane, size_t y,
             std::vector<uint8_t> &packed)
{
    const size_t width = size_t(doc.width);
    const size_t planes = size_t(doc.planes());
    const size_t sampleBytes = size_t(doc.bytesPerSample);
    const uint8_t *row = doc.pixels.data() + y * doc.rowBytes();
    const bool integers = WritesScaledIntegers(doc, bitpix);
    const size_t packedBytes = bitpix == DOUBLE_IMG ? sizeof(double) : integers ? size_t(std::abs(bitpix) / 8) : sampleBytes;
    packed.resize(width * packedBytes);
    for (size_t x = 0; x < width; ++x) {
        const uint8_t *sample = row + (x * planes + size_t(plane)) * sampleBytes;
        if (bitpix != DOUBLE_IMG && !integers) {
            std::memcpy(packed.data() + x * sampleBytes, sample, sampleBytes);
            continue;
        }
        float value = 0;
        std::memcpy(&value, sample, 4);
        if (bitpix == DOUBLE_IMG) PutStored<double>(packed.data(), x, value);
        else if (bitpix == BYTE_IMG) PutStored<uint8_t>(packed.data(), x, StoredInteger(bitpix, fits, value));
        else if (bitpix == SHORT_IMG) PutStored<int16_t>(packed.data(), x, StoredInteger(bitpix, fits, value));
        else PutStored<int32_t>(packed.data(), x, StoredInteger(bitpix, fits, value));
    }
}

int DataTypeOfBitpix(int bitpix)
{
    switch (bitpix) {
    case BYTE_IMG: return TBYTE;
    case SHORT_IMG: return TSHORT;
    case USHORT_IMG: return TUSHORT;
    case LONG_IMG: return TINT;
    case FLOAT_IMG: return TFLOAT;
    default: return TDOUBLE;
    }
}

bool WritePixels(fitsfile *file, const hostkit::Document &doc, int bitpix, const FitsFileDetails &fits, bool bottomUp,
                 std::string &reason)
{
    std::vector<uint8_t> packed;
    const LONGLONG height = doc.height;
    for (int plane = 0; plane < doc.colorPlanes; ++plane)
        for (LONGLONG fitsRow = 0; fitsRow < height; ++fitsRow) {
            PackRow(doc, bitpix, fits, plane, size_t(bottomUp ? height - 1 - fitsRow : fitsRow), packed);
            LONGLONG first[3] = {1, fitsRow + 1, plane + 1};
            int status = 0;
            if (fits_write_pixll(file, DataTypeOfBitpix(bitpix), first, doc.width, packed.data(), &status)) {
                reason = WithLibraryText("cannot write the image data", status);
                return false;
            }
        }
    return true;
}

bool CanStoreFits(const hostkit::Document &doc, std::string &reason)
{
    if (doc.hasTransparency) {
        reason = "images with transparency cannot be stored as FITS (use .tif or .png)";
        return false;
    }
    return true;
}

// Tile compression that keeps every sample: Rice for integers, gzip of unquantised floats.
bool SetLosslessCompression(fitsfile *file, int bitpix, std::string &reason)
{
    int status = 0;
    fits_set_compression_type(file, bitpix > 0 ? RICE_1 : GZIP_2, &status);
    if (bitpix < 0) fits_set_quantize_level(file, 0.0f, &status);
    if (status != 0) reason = WithLibraryText("cannot set up the tile compression", status);
    return status == 0;
}

// The provenance of the result: a HISTORY card naming the program, its version and settings,
// DATE of this writing.
bool WriteProvenance(fitsfile *file, const FitsFileDetails &fits, std::string &reason)
{
    std::string history = "vexolite " VEXOLITE_VERSION " star effects";
    if (!fits.history.empty()) history += ": " + fits.history;
    int status = 0;
    fits_write_history(file, history.c_str(), &status);  // long texts continue on further cards
    fits_write_date(file, &status);
    if (status != 0) reason = WithLibraryText("cannot write the HISTORY and DATE cards", status);
    return status == 0;
}

// The image HDU of the result: structure, kept cards, provenance, pixels, checksums.
bool WriteImageHdu(fitsfile *file, const hostkit::Document &doc, const FitsFileDetails &fits, std::string &reason)
{
    const int bitpix = BitpixForDocument(doc, fits);
    if ((fits.tileCompressed || fits.compressOutput) && !SetLosslessCompression(file, bitpix, reason)) return false;
    int status = 0;
    LONGLONG axes[3] = {doc.width, doc.height, 3};
    fits_create_imgll(file, bitpix, doc.colorPlanes == 3 ? 3 : 2, axes, &status);
    if (status != 0) {
        reason = WithLibraryText("cannot create the FITS image", status);
        return false;
    }
    if (WritesScaledIntegers(doc, bitpix) && !WriteScaling(file, fits, reason)) return false;
    // Provenance goes on results of a FITS input; a new image (a generated frame) has none.
    if (!WriteCards(file, fits, reason) || (fits.present && !WriteProvenance(file, fits, reason))) return false;
    if (!WritePixels(file, doc, bitpix, fits, fits.present ? fits.bottomUp : true, reason)) return false;
    if (fits.checksummed && fits_write_chksum(file, &status) != 0) {
        reason = WithLibraryText("cannot write CHECKSUM and DATASUM", status);
        return false;
    }
    return true;
}

// Every HDU of the file the image was read from, in order: the image's replaced by the result,
// the others copied unchanged (a primary header before an image extension included).
bool WriteWithOtherHdus(fitsfile *file, const hostkit::Document &doc,
                        const FitsFileDetails &fits, std::string &reason)
{
    fitsfile *opened = nullptr;
    int status = 0;
    fits_open_diskfile(&opened, fits.sourcePath.c_str(), READONLY, &status);
    FitsHandle source(opened);
    if (status != 0) {
        reason = WithLibraryText("cannot read the other HDUs of " + fits.sourcePath, status);
        return false;
    }
    int count = 0;
    fits_get_num_hdus(source.get(), &count, &status);
    for (int hdu = 1; hdu <= count && status == 0; ++hdu) {
        if (hdu == fits.imageHdu) {
            if (!WriteImageHdu(file, doc, fits, reason)) return false;
            continue;
        }
        fits_movabs_hdu(source.get(), hdu, nullptr, &status);
        fits_copy_hdu(source.get(), file, 0, &status);
    }
    if (status != 0) reason = WithLibraryText("cannot copy the other HDUs of " + fits.sourcePath, status);
    return status == 0;
}

bool WriteFits(const std::string &path, const hostkit::Document &doc, const ImageFileDetails &details, std::string &reason)
{
    if (!CanStoreFits(doc, reason)) return false;
    fits_clear_errmsg();
    // cfitsio creates only new files, and the temporary file already exists (empty).
    unlink(path.c_str());
    fitsfile *created = nullptr;
    int status = 0;
    fits_create_diskfile(&created, path.c_str(), &status);
    FitsHandle file(created);
    if (status != 0) {
        reason = WithLibraryText("cannot create the FITS file", status);
        return false;
    }
    const FitsFileDetails &fits = details.fits;
    // The other HDUs of a FITS input (weight maps, star tables, the primary header before an
    // image extension) come along.
    const bool others = fits.present && !fits.sourcePath.empty();
    if (!(others ? WriteWithOtherHdus(file.get(), doc, fits, reason) : WriteImageHdu(file.get(), doc, fits, reason)))
        return false;
    fits_close_file(file.release(), &status);
    if (status != 0) reason = WithLibraryText("cannot finish the FITS file (the disk may be full)", status);
    return status == 0;
}

const char *const kFitsExtensions[] = {".fits", ".fit", ".fts", ".fz", nullptr};

}  // namespace

extern const ImageFormat kFitsFormat = {"FITS", kFitsExtensions, HasFitsSignature, ReadFits, WriteFits, CanStoreFits};

}  // namespace vexolite_files
