/*
 * Reads and writes parameter files that hold one 255-byte record: the 38-byte set, followed by
 * zeros when written. Bytes read go to RecordFromBytes and then to AcceptStoredRecord, which
 * checks the version, converts older builds and clamps values. The last-saved path applies the
 * accepted set to the bound current set and only logs. The named-file path returns the set and
 * reports to the user; with Loading it may move the file aside or rewrite it, so its handle is
 * closed first.
 */
#include "params/parameter_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "params/current_parameters.h"
#include "params/damaged_files.h"
#include "params/stored_records.h"
#include "runtime/debug_report.h"

namespace {

constexpr const char *kTitleInvalid = "Invalid Parameter Set";
constexpr const char *kTitleConversion = "Parameter Set Conversion";

// Closes the stream on every early return. WriteParameterFile releases it so it can check the
// fclose result itself.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads up to one record's worth of bytes; false on a read error (errno kept).
bool ReadRecordBytes(std::FILE *file, uint8_t (&bytes)[kParameterRecordSize], size_t &count) {
    // count is what the file held, up to 255 bytes. A 38-byte file gives 38, which RecordFromBytes
    // still accepts, while 20 bytes are refused there. Reaching end of file is not a read error.
    count = std::fread(bytes, 1, sizeof bytes, file);
    return !std::ferror(file);
}

void ApplyToCurrent(const ParameterSet &set) {
    // Nothing is applied when no set is bound.
    if (ParameterSet *current = CurrentParameters()) *current = set;
}

// Always returns nothing, so ReadNamedParameterFile can return the result directly. Only Loading
// moves the file, and its message names the new path or says the file stayed where it was.
std::optional<ParameterSet> InvalidNamedFile(const std::string &path, NamedFileVariant variant) {
    if (variant == NamedFileVariant::Loading) {
        // Moved aside (not deleted): the file may hold settings someone can still recover.
        const std::string moved = MoveAsideDamagedFile(path);
        REPORT_USER(MB_ICONWARNING_FLAG, kTitleInvalid,
                    "Your Parameter Set file '%s' is invalid and cannot be used. %s%s\r\n",
                    path.c_str(), moved.empty() ? "It was left where it is." : "It has been moved to ",
                    moved.empty() ? "" : (moved + ".").c_str());
    } else {
        REPORT_USER(MB_ICONWARNING_FLAG, kTitleInvalid,
                    "Your Parameter Set file '%s' is invalid and cannot be used.", path.c_str());
    }
    return std::nullopt;
}

// Reports the stored four-part version. Loading moves the file aside as for an invalid one;
// Importing leaves the file alone and says the current settings are unchanged.
std::optional<ParameterSet> ObsoleteNamedFile(const std::string &path, const ParameterSet &stored,
                                              NamedFileVariant variant) {
    if (variant == NamedFileVariant::Loading) {
        const std::string moved = MoveAsideDamagedFile(path);
        REPORT_USER(MB_ICONWARNING_FLAG, kTitleConversion,
                    "Your Parameter Set file '%s' (Major Version = '%d', Minor Version = '%d', "
                    "Revision = '%d', Build = '%d') was saved in an obsolete format and cannot be "
                    "converted. %s%s",
                    path.c_str(), stored.majorVersion, stored.minorVersion, stored.revision,
                    stored.build, moved.empty() ? "It was left where it is." : "It has been moved to ",
                    moved.empty() ? "" : (moved + ".").c_str());
    } else {
        REPORT_USER(MB_ICONWARNING_FLAG, kTitleConversion,
                    "Your Parameter Set file '%s' (Major Version = '%d', Minor Version = '%d', "
                    "Revision = '%d', Build = '%d')was saved in an obsolete format and cannot be "
                    "converted.  Your current settings have not been changed.",
                    path.c_str(), stored.majorVersion, stored.minorVersion, stored.revision,
                    stored.build);
    }
    return std::nullopt;
}

// Importing only tells the user. Loading writes the converted set back over the same path, and the
// message says whether that write succeeded.
void TellConverted(const std::string &path, const ParameterSet &converted, NamedFileVariant variant) {
    if (variant == NamedFileVariant::Importing) {
        REPORT_USER(MB_ICONWARNING_FLAG, kTitleConversion,
                    "Your Parameter Set file '%s' was saved in an older format and has been "
                    "converted.\n\nYou may want to look over the loaded settings as a double-check.",
                    path.c_str());
    } else if (WriteParameterFile(path, converted)) {
        REPORT_USER(MB_ICONWARNING_FLAG, kTitleConversion,
                    "Your Parameter Set file '%s' was saved in an older format and has been "
                    "converted.\r\n\r\nThe converted Parameter Set has been saved, replacing the "
                    "original file.",
                    path.c_str());
    } else {
        REPORT_USER(MB_ICONWARNING_FLAG, kTitleConversion,
                    "Your Parameter Set file '%s' was saved in an older format and has been "
                    "converted but theconverted Parameter Set could not be saved.\r\n\r\nYou should "
                    "save the converted parameter set (which is now current) to a new file.",
                    path.c_str());
    }
}

}  // namespace

bool WriteParameterFile(const std::string &path, const ParameterSet &set) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        REPORT_DEBUG(kTitleWarning, "_tfopen() failed with FilePath = '%s'  and  error = '%s'",
                     path.c_str(), std::strerror(errno));
        return false;
    }
    // Zero-filled, so the 217 bytes after the set are written as zeros.
    uint8_t bytes[kParameterRecordSize] = {};
    std::memcpy(bytes, &set, sizeof set);
    const bool written = std::fwrite(bytes, 1, sizeof bytes, file.get()) == sizeof bytes;
    // release hands the stream to fclose so its result can be checked and the deleter does not
    // close it again. Success needs all 255 bytes written and the close to succeed.
    const bool closed = std::fclose(file.release()) == 0;
    if (written && closed) return true;
    REPORT_DEBUG(kTitleWarning, "fwrite() failed with FilePath = '%s'  and  error = '%s'",
                 path.c_str(), std::strerror(errno));
    return false;
}

bool ReadLastSavedParametersFile(const std::string &path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // ENOENT is expected before the first save and gets its own log line. Either way, the
        // current set is left unchanged.
        if (errno == ENOENT)
            REPORT_DEBUG(kTitleWarning, "UI settings file '%s' does not yet exist. \n\n", path.c_str());
        else
            REPORT_DEBUG(kTitleWarning, "fopen() failed to open file '%s' : %s", path.c_str(),
                         std::strerror(errno));
        return false;
    }
    uint8_t bytes[kParameterRecordSize];
    size_t count = 0;
    if (!ReadRecordBytes(file.get(), bytes, count)) {
        REPORT_DEBUG(kTitleWarning, "fread() failed to read file '%s' : '%s'", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    const std::optional<ParameterSet> stored = RecordFromBytes(bytes, count);
    // Fewer than 38 bytes returns false without a log line.
    if (!stored) return false;
    ParameterSet accepted;
    if (AcceptStoredRecord(*stored, accepted) == RecordAcceptance::Refused) {
        REPORT_DEBUG(kTitleWarning,
                     "No parameter file conversion could be done, using defaults.  Stored version = "
                     "%d.%d.%d.%d, current version = %d.%d.%d.%d\n",
                     stored->majorVersion, stored->minorVersion, stored->revision, stored->build,
                     kDefaultSettings.majorVersion, kDefaultSettings.minorVersion,
                     kDefaultSettings.revision, kDefaultSettings.build);
        return false;
    }
    ApplyToCurrent(accepted);
    return true;
}

void WriteLastSavedParametersFile(const std::string &path, const ParameterSet &set) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        REPORT_DEBUG(kTitleWarning, "_tfopen() failed with FilePath = '%s'  and  errno = '%d'",
                     path.c_str(), errno);
        return;
    }
    uint8_t bytes[kParameterRecordSize] = {};
    std::memcpy(bytes, &set, sizeof set);
    if (std::fwrite(bytes, 1, sizeof bytes, file.get()) != sizeof bytes)
        REPORT_DEBUG(kTitleWarning, "fwrite() failed with FilePath = '%s'  and  error = '%s'",
                     path.c_str(), std::strerror(errno));
}

std::optional<ParameterSet> ReadNamedParameterFile(const std::string &path, NamedFileVariant variant) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        REPORT_DEBUG(kTitleWarning, "_tfopen() failed with FilePath = '%s'  and  error = '%s'",
                     path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    uint8_t bytes[kParameterRecordSize];
    size_t count = 0;
    // A read failure is logged and then treated like a too-short file, so it reaches
    // InvalidNamedFile.
    const bool readOk = ReadRecordBytes(file.get(), bytes, count);
    if (!readOk)
        REPORT_DEBUG(kTitleWarning, "fread() failed with errno = '%s'", std::strerror(errno));
    file.reset();  // closed before the file may be deleted or rewritten
    const std::optional<ParameterSet> stored = readOk ? RecordFromBytes(bytes, count) : std::nullopt;
    if (!stored) return InvalidNamedFile(path, variant);

    ParameterSet accepted;
    // Current and Converted both return the clamped set. Only Converted tells the user and, with
    // Loading, rewrites the file.
    switch (AcceptStoredRecord(*stored, accepted)) {
        case RecordAcceptance::Current: return accepted;
        case RecordAcceptance::Converted: TellConverted(path, accepted, variant); return accepted;
        case RecordAcceptance::Refused: break;
    }
    return ObsoleteNamedFile(path, *stored, variant);
}

std::vector<NamedParameterSet> ListNamedParameterFiles(const std::string &folder) {
    namespace fs = std::filesystem;
    std::vector<NamedParameterSet> found;
    std::error_code error;
    const std::string wantedExtension = std::string(".") + kParameterFileExtension;
    // With an error code, the iterator yields nothing when the folder cannot be opened, so the
    // result is an empty list.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error) || entry.path().extension() != wantedExtension) continue;
        const std::string name = entry.path().filename().string();
        // Each file is read with Loading, so listing a folder can move files into "Damaged",
        // rewrite converted ones and show messages. Unusable files are left out. A label is cut at
        // the first dot, so "Bright.v2.vxs" is listed as "Bright".
        if (auto set = ReadNamedParameterFile(entry.path().string(), NamedFileVariant::Loading))
            found.push_back({name.substr(0, name.find('.')), *set});
    }
    return found;
}
