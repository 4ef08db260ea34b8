// PNG files through libpng: 8/16-bit gray, gray + alpha, RGB and RGBA, with an iCCP profile.
// libpng reports errors by longjmp, so every libpng call runs inside a small phase function
// whose own locals are trivial; the C++ objects live in the callers.
#include <png.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "files/document_layout.h"
#include "files/image_format.h"

namespace vexolite_files {

namespace {

// For example, a pHYs of 2835 dots per metre reads as 2835 × 0.0254 ≈ 72.0 dots per inch.
constexpr double kMetresPerInch = 0.0254;  // pHYs counts dots per metre

// libpng's messages for one file, kept for the error text instead of going to stderr.
struct PngMessages {
    std::string error;
    std::string warnings;
};

// Records libpng's text in the PngMessages given at creation, then jumps back to the setjmp of
// whichever phase function is running, which returns false. It never returns to libpng.
[[noreturn]] void CollectPngError(png_structp png, png_const_charp text)
{
    static_cast<PngMessages *>(png_get_error_ptr(png))->error = text;
    png_longjmp(png, 1);
}

// Warnings do not stop libpng. They pile up joined by "; ", so that a failed header read or a
// dropped ICC profile can quote them.
void CollectPngWarning(png_structp png, png_const_charp text)
{
    auto *messages = static_cast<PngMessages *>(png_get_error_ptr(png));
    if (!messages->warnings.empty()) messages->warnings += "; ";
    messages->warnings += text;
}

std::string WithLibraryText(const std::string &what, const std::string &libraryText)
{
    return libraryText.empty() ? what : what + " (" + libraryText + ")";
}

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

bool HasPngSignature(const uint8_t *head, size_t length)
{
    return length >= 8 && png_sig_cmp(head, 0, 8) == 0;
}

// Gives one pointer per document row, with row y starting y × rowBytes into the pixels, so the
// document must already hold all its rows.
std::vector<png_bytep> RowPointers(const hostkit::Document &doc)
{
    std::vector<png_bytep> rows(size_t(doc.height));
    // libpng only reads through these when writing (it copies each row before transforming it).
    auto *base = const_cast<uint8_t *>(doc.pixels.data());
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = base + y * doc.rowBytes();
    return rows;
}

// ---- Reading ----

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMessages messages;
    // Frees the read and info structures together, passing the info pointer only when it was
    // created.
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool hasTransparentColor = false;  // a tRNS chunk on a gray or RGB image
};

// Binds the open file and reads the chunks up to the image data. A libpng error lands at the
// setjmp, and the phase returns false with the header partly filled.
bool ReadHeaderPhase(png_structp png, png_infop info, FILE *file, PngHeader &header)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.bitDepth = png_get_bit_depth(png, info);
    header.colorType = png_get_color_type(png, info);
    header.hasTransparentColor = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return true;
}

// Asks libpng for samples as the document holds them; returns the row size it will deliver.
bool SetTransformsPhase(png_structp png, png_infop info, const PngHeader &header, png_size_t &rowBytes)
{
    if (setjmp(png_jmpbuf(png))) return false;
    // A single transparent colour becomes a full alpha plane.
    if (header.hasTransparentColor) png_set_tRNS_to_alpha(png);
    // PNG stores 16-bit samples big-endian, so on a little-endian machine they are swapped into
    // the native order the document holds.
    if (header.bitDepth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    // Set before png_read_update_info so that an interlaced file's passes are combined into whole
    // rows.
    png_set_interlace_handling(png);
    // Applies the transforms to info, so the row size read next describes the rows as delivered,
    // not as stored.
    png_read_update_info(png, info);
    rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Interlaced images need every row at once; libpng visits them pass by pass.
bool ReadInterlacedPhase(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

bool ReadRowPhase(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool ReadEndPhase(png_structp png)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, nullptr);
    return true;
}

// Deflate turns a byte into at most 1032 bytes, so a file this short cannot hold the rows its
// header declares; found before the image's memory is taken.
bool FileCanHoldRows(FILE *file, const hostkit::Document &doc)
{
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || info.st_size <= 0) return true;
    // Each row carries one filter byte before its samples. For example, 1000 rows of 3000 bytes
    // are 3,001,000 raw bytes, so a file under 3,001,000 / 1032 = 2908 bytes is refused; a failed
    // fstat or an empty size lets the file through.
    const uint64_t rawBytes = uint64_t(doc.height) * (uint64_t(doc.rowBytes()) + 1);
    return rawBytes / 1032 <= uint64_t(info.st_size);
}

// Refuses the layouts the reader does not convert: palette images, and depths below 8, which
// outside palettes PNG allows only for gray.
bool RefusePngLayout(const PngHeader &header, std::string &reason)
{
    if (header.colorType == PNG_COLOR_TYPE_PALETTE) {
        reason = "palette (indexed) images are not supported";
        return true;
    }
    if (header.bitDepth < 8) {
        reason = header.bitDepth == 1 ? "1-bit (bilevel) images are not supported"
                                      : std::to_string(header.bitDepth) + "-bit gray images are not supported";
        return true;
    }
    return false;
}

void ReadIccProfile(png_structp png, png_infop info, hostkit::Document &doc)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    // The profile is copied only when libpng has an iCCP chunk with bytes in it; otherwise the
    // document's profile stays as it was.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0)
        doc.iccProfile.assign(profile, profile + length);
}

bool ReadPng(const std::string &path, hostkit::Document &doc, ImageFileDetails &details, const ImageReadLimits &limits,
             std::string &reason)
{
    FileHandle file(std::fopen(path.c_str(), "rb"));
    PngReader reader;
    // Each libpng object is made only when the step before it succeeded, so a missing file and a
    // failed creation both end at the single check on reader.info.
    if (file) reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader.messages, CollectPngError, CollectPngWarning);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    if (!reader.info) {
        reason = "cannot open the PNG file";
        return false;
    }
    PngHeader header;
    if (!ReadHeaderPhase(reader.png, reader.info, file.get(), header)) {
        // libpng names the faulty header field in a warning ("Image width is zero in IHDR")
        // before it gives up with a general error.
        const PngMessages &m = reader.messages;
        reason = WithLibraryText("not a readable PNG file; it may be truncated or damaged",
                                 m.warnings.empty() ? m.error : m.warnings + "; " + m.error);
        return false;
    }
    if (RefusePngLayout(header, reason)) return false;

    png_size_t rowBytes = 0;
    if (!SetTransformsPhase(reader.png, reader.info, header, rowBytes)) {
        reason = WithLibraryText("cannot decode the PNG file", reader.messages.error);
        return false;
    }
    // These are the channels after the transforms: a tRNS colour adds one, so gray gives 2 (one
    // colour plane plus alpha) and RGB gives 4 (three plus alpha).
    const int channels = png_get_channels(reader.png, reader.info);
    const int colorPlanes = channels >= 3 ? 3 : 1;
    // bitDepth is 8 or 16 here, giving 1 or 2 bytes a sample.
    if (!ShapeDocument(doc, header.width, header.height, colorPlanes, channels == colorPlanes + 1, header.bitDepth / 8,
                       limits, reason))
        return false;
    // libpng writes rowBytes bytes into each document row, so any other layout would misplace rows
    // and is refused.
    if (rowBytes != doc.rowBytes()) {
        reason = "unexpected PNG row layout";
        return false;
    }
    const std::string damaged = "cannot read the image data; the file may be truncated or damaged";
    if (!FileCanHoldRows(file.get(), doc)) {
        reason = damaged + " (the file is too short for a " + std::to_string(doc.width) + " x " +
                 std::to_string(doc.height) + " image)";
        return false;
    }
    if (png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE) {
        // Interlaced passes revisit every row, so all rows are grown first, and only then are the
        // row pointers taken.
        if (!GrowToRows(doc, uint32_t(doc.height), reason)) return false;
        std::vector<png_bytep> rows = RowPointers(doc);
        if (!ReadInterlacedPhase(reader.png, rows.data())) {
            reason = WithLibraryText(damaged, reader.messages.error);
            return false;
        }
    } else {
        // Row by row, memory growing with the rows the file actually holds.
        for (uint32_t y = 0; y < uint32_t(doc.height); ++y) {
            if (!GrowToRows(doc, y + 1, reason)) return false;
            // Row y decodes straight into its place in the document, and a truncated file fails at
            // the first missing row, having taken memory only for the rows read so far.
            if (!ReadRowPhase(reader.png, doc.pixels.data() + size_t(y) * doc.rowBytes())) {
                reason = WithLibraryText(damaged, reader.messages.error);
                return false;
            }
        }
        // Reads past the last row to the end of the stream, so a file cut after its image data
        // still fails.
        if (!ReadEndPhase(reader.png)) {
            reason = WithLibraryText(damaged, reader.messages.error);
            return false;
        }
    }
    ReadIccProfile(reader.png, reader.info, doc);
    png_uint_32 densityX = 0, densityY = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    // Only a density in metres is converted. With an unknown unit the pHYs values give just an
    // aspect ratio, and the details keep their dots per inch unchanged.
    if (png_get_pHYs(reader.png, reader.info, &densityX, &densityY, &unit) && unit == PNG_RESOLUTION_METER) {
        details.dotsPerInchX = densityX * kMetresPerInch;
        details.dotsPerInchY = densityY * kMetresPerInch;
    }
    details.associatedAlpha = false;  // PNG alpha is always unassociated
    return true;
}

// ---- Writing ----

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMessages messages;
    // Runs before FileHandle, declared earlier in WritePng, closes the file.
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

int PngColorType(const hostkit::Document &doc)
{
    if (doc.colorPlanes == 1) return doc.hasTransparency ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    return doc.hasTransparency ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
}

bool WriteHeaderPhase(png_structp png, png_infop info, FILE *file, const hostkit::Document &doc,
                      const ImageFileDetails &details, bool &profileKept)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // The image is always written non-interlaced, with libpng's default compression and filtering.
    png_set_IHDR(png, info, png_uint_32(doc.width), png_uint_32(doc.height), doc.bitDepth(), PngColorType(doc),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // pHYs is written only when both densities are positive. For example, 300 dpi becomes
    // lround(300 / 0.0254) = 11811 dots per metre.
    if (details.dotsPerInchX > 0 && details.dotsPerInchY > 0)
        png_set_pHYs(png, info, png_uint_32(std::lround(details.dotsPerInchX / kMetresPerInch)),
                     png_uint_32(std::lround(details.dotsPerInchY / kMetresPerInch)), PNG_RESOLUTION_METER);
    // libpng checks the profile and drops one that does not fit the image, with a warning only.
    if (!doc.iccProfile.empty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, doc.iccProfile.data(),
                     png_uint_32(doc.iccProfile.size()));
    // A rejected profile returns before png_write_info, so no header is written, and WritePng
    // reports libpng's warnings rather than storing an image without its profile.
    profileKept = doc.iccProfile.empty() || png_get_valid(png, info, PNG_INFO_iCCP);
    if (!profileKept) return true;
    png_write_info(png, info);
    // 16-bit samples in native little-endian order are swapped to PNG's big-endian order as each
    // row is written.
    if (doc.bytesPerSample == 2 && std::endian::native == std::endian::little) png_set_swap(png);
    return true;
}

// Writes every row and the trailing chunks; an error jumps back to the setjmp and makes the phase
// return false.
bool WritePixelsPhase(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// Refuses only 4-byte float samples. It is also the storability check in kPngFormat.
bool CanStorePng(const hostkit::Document &doc, std::string &reason)
{
    if (doc.bytesPerSample == 4) {
        reason = "32-bit floating-point images cannot be stored as PNG (use .tif)";
        return false;
    }
    return true;
}

bool WritePng(const std::string &path, const hostkit::Document &doc, const ImageFileDetails &details, std::string &reason)
{
    if (!CanStorePng(doc, reason)) return false;
    FileHandle file(std::fopen(path.c_str(), "wb"));
    PngWriter writer;
    if (file) writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer.messages, CollectPngError, CollectPngWarning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (!writer.info) {
        reason = "cannot create the PNG file";
        return false;
    }
    bool profileKept = true;
    if (!WriteHeaderPhase(writer.png, writer.info, file.get(), doc, details, profileKept)) {
        reason = WithLibraryText("cannot write the PNG header", writer.messages.error);
        return false;
    }
    if (!profileKept) {
        reason = WithLibraryText("the ICC profile cannot be stored in this PNG", writer.messages.warnings);
        return false;
    }
    std::vector<png_bytep> rows = RowPointers(doc);
    if (!WritePixelsPhase(writer.png, writer.info, rows.data())) {
        reason = WithLibraryText("cannot write the image data", writer.messages.error);
        return false;
    }
    // Flushes buffered bytes and checks the stream's error flag, then fclose's own result, so that
    // a full disk is reported. release() stops FileHandle from closing the file a second time.
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    if (std::fclose(file.release()) != 0 || !flushed) {
        reason = "cannot write the image data (the disk may be full)";
        return false;
    }
    return true;
}

const char *const kPngExtensions[] = {".png", nullptr};

}  // namespace

// Pairs this file's signature test, reader, writer and storability check with the format's name
// and extensions.
extern const ImageFormat kPngFormat = {"PNG", kPngExtensions, HasPngSignature, ReadPng, WritePng, CanStorePng};

}  // namespace vexolite_files
