/*
 * Reads and writes image files through a fixed table of formats, choosing the reader by the file's
 * first bytes and the writer by the lowercased extension of the target path. Reads fill a scratch
 * document and details, so the caller's are replaced only on success, and the source path is
 * recorded so a later write can copy a photograph's metadata across. A write first checks the
 * document, then has the format write a temporary file, copies metadata into it, and leaves the
 * rest to WriteFileAtomically. The check functions let a caller test a target before any work is
 * done, and every failure comes back as one message prefixed with the path.
 */
#include "files/image_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "files/atomic_write.h"
#include "files/document_layout.h"
#include "files/image_format.h"
#include "files/photo_metadata.h"

namespace vexolite_files {

std::span<const ImageFormat *const> ImageFormats()
{
    // Order matters: the first format whose signature matches wins, and the names and extensions
    // listed in messages follow this order.
    static const ImageFormat *const formats[] = {&kTiffFormat, &kPngFormat, &kFitsFormat, &kJpegFormat};
    return formats;
}

namespace {

std::string Lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string ExtensionOf(const std::string &path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder, so "dir.v2/image" gives no extension;
    // otherwise the dot is kept and only the last part counts, so "a/X.FITS.FZ" gives ".fz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lowercase(path.substr(dot));
}

std::string FormatNames()
{
    std::string names;
    for (const ImageFormat *format : ImageFormats()) names += (names.empty() ? "" : ", ") + std::string(format->name);
    return names;
}

std::string KnownExtensions()
{
    std::string list;
    // Each format's extension list ends with a null pointer.
    for (const ImageFormat *format : ImageFormats())
        for (const char *const *ext = format->extensions; *ext; ++ext) list += (list.empty() ? "" : ", ") + std::string(*ext);
    return list;
}

// The extension must already be lowercased with its dot, as ExtensionOf returns it.
const ImageFormat *FormatOfExtension(const std::string &extension)
{
    for (const ImageFormat *format : ImageFormats())
        for (const char *const *ext = format->extensions; *ext; ++ext)
            if (extension == *ext) return format;
    return nullptr;
}

// Opens the file and picks the format whose signature its first bytes carry.
const ImageFormat *FormatOfContents(const std::string &path, std::string &reason)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reason = std::string("cannot open the file: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    // Opening a folder for reading can succeed, so the file's type is checked before its bytes are
    // read.
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        reason = "is a folder, not an image file";
        return nullptr;
    }
    // A file shorter than the signature leaves the rest zero, and each signature check is given
    // the real length read.
    uint8_t head[kSignatureBytes] = {};
    const size_t length = std::fread(head, 1, sizeof head, file);
    const bool failed = std::ferror(file);
    // errno is saved before fclose, which may change it.
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        reason = std::string("cannot read the file: ") + std::strerror(readErrno);
        return nullptr;
    }
    if (length == 0) {
        reason = "the file is empty";
        return nullptr;
    }
    for (const ImageFormat *format : ImageFormats())
        if (format->hasSignature(head, length)) return format;
    reason = "unknown image format (readable formats: " + FormatNames() + ")";
    return nullptr;
}

bool IsPhotoFormat(const ImageFormat *format)
{
    return format == &kTiffFormat || format == &kPngFormat || format == &kJpegFormat;
}

// A photograph's metadata from the file it was read from, when both are photo formats.
bool CarryPhotoMetadata(const ImageFormat &format, const ImageFileDetails &details, const std::string &written,
                        std::string &reason)
{
    // Returning true means there is nothing to copy, not that anything was copied.
    if (details.sourcePath.empty() || !IsPhotoFormat(&format)) return true;
    std::string unused;
    // The source is identified by its contents again; if it is unreadable its reason is dropped
    // and the write simply goes ahead without metadata.
    if (!IsPhotoFormat(FormatOfContents(details.sourcePath, unused))) return true;
    return CopyPhotoMetadata(details.sourcePath, written, reason);
}

}  // namespace

}  // namespace vexolite_files

using namespace vexolite_files;

bool ReadImageFile(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                   const ImageReadLimits &limits, std::string &error)
{
    std::string reason;
    const ImageFormat *format = FormatOfContents(path, reason);
    hostkit::Document loaded;
    ImageFileDetails loadedDetails;
    bool read = false;
    if (format) {
        // Running out of memory while decoding becomes an ordinary failure message instead of an
        // exception.
        try {
            read = format->read(path, loaded, loadedDetails, limits, reason);
        } catch (const std::bad_alloc &) {
            reason = "not enough memory to read the image";
        }
    }
    if (!read) {
        error = path + ": " + reason;
        return false;
    }
    // The caller's document and details are left untouched when the read fails.
    doc = std::move(loaded);
    details = loadedDetails;
    // Set after copying so the source path is always the path asked for, whatever the reader
    // filled in.
    details.sourcePath = path;
    return true;
}

bool ReadImageFileHeader(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                         const ImageReadLimits &limits)
{
    std::string reason;
    // Only TIFF has a header-only reader; any other format or an unopenable file returns false
    // without a message.
    if (FormatOfContents(path, reason) != &kTiffFormat) return false;
    hostkit::Document shaped;
    ImageFileDetails shapedDetails;
    if (!ReadTiffHeader(path, shaped, shapedDetails, limits, reason)) return false;
    doc = std::move(shaped);
    details = shapedDetails;
    details.sourcePath = path;
    return true;
}

bool ReadImageFile(const std::string &path, hostkit::Document &doc, ImageFileDetails &details, std::string &error)
{
    return ReadImageFile(path, doc, details, ImageReadLimits{}, error);
}

bool ReadImageFile(const std::string &path, hostkit::Document &doc, std::string &error)
{
    ImageFileDetails details;
    return ReadImageFile(path, doc, details, error);
}

bool WriteImageFile(const std::string &path, const hostkit::Document &doc, const ImageFileDetails &details,
                    std::string &error)
{
    std::string reason;
    const ImageFormat *format = FormatOfExtension(ExtensionOf(path));
    bool written = false;
    if (!format) {
        reason = "unknown image file extension (use " + KnownExtensions() + ")";
    } else if (IsWritableDocument(doc, reason)) {
        // The temporary file's name has no extension: what the target's says goes along.
        ImageFileDetails target = details;
        // For example "sky.fits.fz" is written compressed and "sky.fits" is not.
        target.fits.compressOutput = ExtensionOf(path) == ".fz";
        auto writeContents = [&](const std::string &tempPath, std::string &why) {
            try {
                // A failure either in writing or in copying metadata fails the whole write, with
                // its reason in `why`.
                return format->write(tempPath, doc, target, why) && CarryPhotoMetadata(*format, target, tempPath, why);
            } catch (const std::bad_alloc &) {
                why = "not enough memory to write the image";
                return false;
            }
        };
        written = WriteFileAtomically(path, writeContents, reason);
    }
    // On success `error` is not touched.
    if (!written) error = path + ": " + reason;
    return written;
}

bool HasImageFileExtension(const std::string &path)
{
    return FormatOfExtension(ExtensionOf(path)) != nullptr;
}

bool CheckImageFileTarget(const std::string &path, std::string &error)
{
    std::string reason;
    if (!FormatOfExtension(ExtensionOf(path)))
        reason = "unknown image file extension (use " + KnownExtensions() + ")";
    else
        CheckWritableTarget(path, reason);
    if (reason.empty()) return true;
    error = path + ": " + reason;
    return false;
}

bool CheckImageFileCanStore(const std::string &path, const hostkit::Document &doc, std::string &error)
{
    std::string reason;
    const ImageFormat *format = FormatOfExtension(ExtensionOf(path));
    if (!format)
        reason = "unknown image file extension (use " + KnownExtensions() + ")";
    else if (IsWritableLayout(doc, reason) && format->canStore)
        format->canStore(doc, reason);
    if (reason.empty()) return true;
    error = path + ": " + reason;
    return false;
}

bool WriteImageFile(const std::string &path, const hostkit::Document &doc, std::string &error)
{
    return WriteImageFile(path, doc, ImageFileDetails{}, error);
}
