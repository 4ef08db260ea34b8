// JPEG files through libjpeg: 8-bit gray and RGB (YCbCr in the file), the ICC profile in APP2
// markers. libjpeg reports errors by longjmp, so every libjpeg call runs inside a small phase
// function whose own locals are trivial; the C++ objects live in the callers.
//
// Writing re-encodes (quality 95, no chroma subsampling, so star colours stay sharp); a JPEG
// round trip is therefore close to, not equal to, the original pixels.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <memory>
#include <vector>

#include "files/document_layout.h"
#include "files/image_format.h"

namespace vexolite_files {

namespace {

constexpr int kWriteQuality = 95;
// 255 APP2 markers of at most 65533 bytes, each with a 16-byte header (name and numbering).
constexpr size_t kMaxJpegProfileBytes = 255 * (65533 - 16);

// The error manager plus what the longjmp returns to and libjpeg's last message.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void JumpOnJpegError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (such as "premature end of data") are kept, not printed: a truncated file still
// decodes into grey rows, so a warning while reading pixels counts as a failure.
void KeepJpegMessage(j_common_ptr info, int level)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    if (level < 0 && errors->message[0] == '\0') (*info->err->format_message)(info, errors->message);
}

void InstallErrors(JpegErrors &errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpOnJpegError;
    errors.manager.emit_message = KeepJpegMessage;
}

std::string WithLibraryText(const std::string &what, const JpegErrors &errors)
{
    return errors.message[0] ? what + " (" + errors.message + ")" : what;
}

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

bool HasJpegSignature(const uint8_t *head, size_t length)
{
    return length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// ---- Reading ----

struct JpegReader {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    bool created = false;
    ~JpegReader()
    {
        if (created) jpeg_destroy_decompress(&info);
    }
};

bool ReadHeaderPhase(JpegReader &reader, FILE *file)
{
    if (setjmp(reader.errors.jump)) return false;
    jpeg_create_decompress(&reader.info);
    reader.created = true;
    jpeg_stdio_src(&reader.info, file);
    jpeg_save_markers(&reader.info, JPEG_APP0 + 2, 0xFFFF);  // where the ICC profile lives
    jpeg_read_header(&reader.info, TRUE);
    return true;
}

// Colour planes for the file's colour space, or 0 with `reason` for the ones we refuse.
int ColorPlanesOfJpeg(jpeg_decompress_struct &info, std::string &reason)
{
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE: info.out_color_space = JCS_GRAYSCALE; return 1;
    case JCS_RGB:
    case JCS_YCbCr: info.out_color_space = JCS_RGB; return 3;
    case JCS_CMYK:
    case JCS_YCCK: reason = "CMYK images are not supported"; return 0;
    default: reason = "the JPEG colour space is not supported"; return 0;
    }
}

bool ReadProfilePhase(JpegReader &reader, JOCTET **profile, unsigned int &length)
{
    if (setjmp(reader.errors.jump)) return false;
    if (!jpeg_read_icc_profile(&reader.info, profile, &length)) *profile = nullptr;
    return true;
}

bool StartPhase(JpegReader &reader)
{
    if (setjmp(reader.errors.jump)) return false;
    jpeg_start_decompress(&reader.info);
    return true;
}

bool ReadRowPhase(JpegReader &reader, uint8_t *row)
{
    if (setjmp(reader.errors.jump)) return false;
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&reader.info, rows, 1) == 1;
}

bool FinishPhase(JpegReader &reader)
{
    if (setjmp(reader.errors.jump)) return false;
    jpeg_finish_decompress(&reader.info);
    return true;
}

// Rows are read one at a time, memory growing with them; a warning (libjpeg fills missing data
// with grey and warns) ends the read before the rest of a short file is made up.
bool ReadPixels(JpegReader &reader, hostkit::Document &doc, std::string &reason)
{
    if (!StartPhase(reader) || reader.errors.message[0]) return false;
    for (uint32_t y = 0; y < uint32_t(doc.height); ++y) {
        if (!GrowToRows(doc, y + 1, reason)) return false;
        if (!ReadRowPhase(reader, doc.pixels.data() + size_t(y) * doc.rowBytes()) || reader.errors.message[0])
            return false;
    }
    return FinishPhase(reader) && !reader.errors.message[0];
}

// Every 8 x 8 block of the first component costs at least one bit of entropy-coded data, so a
// file shorter than that cannot hold the image its header declares (checked before libjpeg or
// we take the image's memory).
bool FileCanHoldBlocks(FILE *file, const jpeg_decompress_struct &info)
{
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || status.st_size <= 0 || info.num_components < 1) return true;
    const uint64_t blocks = uint64_t(info.comp_info[0].width_in_blocks) * info.comp_info[0].height_in_blocks;
    return blocks / 8 <= uint64_t(status.st_size);
}

bool ReadJpeg(const std::string &path, hostkit::Document &doc, ImageFileDetails &details, const ImageReadLimits &limits,
              std::string &reason)
{
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        reason = "cannot open the JPEG file";
        return false;
    }
    JpegReader reader;
    InstallErrors(reader.errors);
    reader.info.err = &reader.errors.manager;
    if (!ReadHeaderPhase(reader, file.get())) {
        reason = WithLibraryText("not a readable JPEG file; it may be truncated or damaged", reader.errors);
        return false;
    }
    if (reader.info.data_precision != 8) {
        reason = std::to_string(reader.info.data_precision) + "-bit JPEG images are not supported";
        return false;
    }
    const int colorPlanes = ColorPlanesOfJpeg(reader.info, reason);
    if (colorPlanes == 0) return false;
    if (!ShapeDocument(doc, reader.info.image_width, reader.info.image_height, colorPlanes, false, 1, limits, reason))
        return false;
    const std::string damaged = "cannot read the image data; the file may be truncated or damaged";
    if (!FileCanHoldBlocks(file.get(), reader.info)) {
        reason = damaged + " (the file is too short for a " + std::to_string(doc.width) + " x " +
                 std::to_string(doc.height) + " image)";
        return false;
    }

    JOCTET *profile = nullptr;
    unsigned int profileLength = 0;
    if (!ReadProfilePhase(reader, &profile, profileLength)) {
        reason = WithLibraryText("the ICC profile in the JPEG file is damaged", reader.errors);
        return false;
    }
    if (profile) {
        doc.iccProfile.assign(profile, profile + profileLength);
        std::free(profile);
    }
    reader.errors.message[0] = '\0';  // only warnings about the pixels count from here on
    if (!ReadPixels(reader, doc, reason)) {
        if (reason.empty()) reason = WithLibraryText(damaged, reader.errors);
        return false;
    }
    // The JFIF density, in dots per inch or per centimetre (unit 0 gives an aspect ratio only).
    const double unitsPerInch = reader.info.density_unit == 1 ? 1.0 : reader.info.density_unit == 2 ? 2.54 : 0.0;
    if (unitsPerInch > 0 && reader.info.X_density > 0 && reader.info.Y_density > 0) {
        details.dotsPerInchX = reader.info.X_density * unitsPerInch;
        details.dotsPerInchY = reader.info.Y_density * unitsPerInch;
    }
    details.associatedAlpha = false;
    return true;
}

// ---- Writing ----

// A density in JFIF's 16 bits.
UINT16 JfifDensity(double dotsPerInch)
{
    return UINT16(std::clamp<long>(std::lround(dotsPerInch), 1, 65535));
}

struct JpegWriter {
    jpeg_compress_struct info{};
    JpegErrors errors;
    bool created = false;
    ~JpegWriter()
    {
        if (created) jpeg_destroy_compress(&info);
    }
};

bool WritePhase(JpegWriter &writer, FILE *file, const hostkit::Document &doc, const ImageFileDetails &details)
{
    if (setjmp(writer.errors.jump)) return false;
    jpeg_create_compress(&writer.info);
    writer.created = true;
    jpeg_stdio_dest(&writer.info, file);
    writer.info.image_width = JDIMENSION(doc.width);
    writer.info.image_height = JDIMENSION(doc.height);
    writer.info.input_components = doc.colorPlanes;
    writer.info.in_color_space = doc.colorPlanes == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&writer.info);
    jpeg_set_quality(&writer.info, kWriteQuality, TRUE);
    if (details.dotsPerInchX > 0 && details.dotsPerInchY > 0) {
        writer.info.density_unit = 1;
        writer.info.X_density = JfifDensity(details.dotsPerInchX);
        writer.info.Y_density = JfifDensity(details.dotsPerInchY);
    }
    for (int c = 0; c < writer.info.num_components; ++c)
        writer.info.comp_info[c].h_samp_factor = writer.info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&writer.info, TRUE);
    if (!doc.iccProfile.empty())
        jpeg_write_icc_profile(&writer.info, doc.iccProfile.data(), static_cast<unsigned int>(doc.iccProfile.size()));
    // libjpeg only reads through the row pointer.
    auto *base = const_cast<uint8_t *>(doc.pixels.data());
    while (writer.info.next_scanline < writer.info.image_height) {
        JSAMPROW row = base + size_t(writer.info.next_scanline) * doc.rowBytes();
        jpeg_write_scanlines(&writer.info, &row, 1);
    }
    jpeg_finish_compress(&writer.info);
    return true;
}

bool CanStoreJpeg(const hostkit::Document &doc, std::string &reason)
{
    if (doc.bytesPerSample != 1) {
        reason = std::to_string(doc.bitDepth()) + "-bit images cannot be stored as JPEG (use .tif, .png or .fits)";
        return false;
    }
    if (doc.hasTransparency) {
        reason = "images with transparency cannot be stored as JPEG (use .tif or .png)";
        return false;
    }
    // APP2 markers number their pieces of the profile with one byte.
    if (doc.iccProfile.size() > kMaxJpegProfileBytes) {
        reason = "the ICC profile (" + std::to_string(doc.iccProfile.size()) +
                 " bytes) is too large for a JPEG file, which holds at most " + std::to_string(kMaxJpegProfileBytes) +
                 " bytes (use .tif or .png)";
        return false;
    }
    return true;
}

bool WriteJpeg(const std::string &path, const hostkit::Document &doc, const ImageFileDetails &details, std::string &reason)
{
    if (!CanStoreJpeg(doc, reason)) return false;
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        reason = "cannot create the JPEG file";
        return false;
    }
    JpegWriter writer;
    InstallErrors(writer.errors);
    writer.info.err = &writer.errors.manager;
    if (!WritePhase(writer, file.get(), doc, details)) {
        reason = WithLibraryText("cannot write the JPEG file", writer.errors);
        return false;
    }
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    if (std::fclose(file.release()) != 0 || !flushed) {
        reason = "cannot write the image data (the disk may be full)";
        return false;
    }
    return true;
}

const char *const kJpegExtensions[] = {".jpg", ".jpeg", nullptr};

}  // namespace

extern const ImageFormat kJpegFormat = {"JPEG", kJpegExtensions, HasJpegSignature, ReadJpeg, WriteJpeg, CanStoreJpeg};

}  // namespace vexolite_files
