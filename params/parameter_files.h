// Parameter files: 255 bytes, the parameter set followed by zeros. The last-saved file keeps
// the set of the previous run; named files are the user's saved settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "params/parameter_set.h"

inline constexpr const char *kParameterFileExtension = "vxs";
inline constexpr const char *kLastSavedParametersFileName = "LastSavedParameters.vxs";

// Writes the 255-byte file (create or truncate); failures are logged.
bool WriteParameterFile(const std::string &path, const ParameterSet &set);

// Reads the last-saved file and applies it (converted when older) to the current set.
bool ReadLastSavedParametersFile(const std::string &path);
void WriteLastSavedParametersFile(const std::string &path, const ParameterSet &set);

// A named file is read in one of two ways. Loading (files inside the Parameters folder):
// invalid and obsolete files are moved into the "Damaged" folder beside them and converted ones
// written back. Importing (files elsewhere): the file is never changed. The user is told in both cases.
enum class NamedFileVariant { Loading, Importing };
std::optional<ParameterSet> ReadNamedParameterFile(const std::string &path, NamedFileVariant variant);

// The usable named files of a folder, each loaded with the loading variant, labelled with the
// file name cut at its first "."; in the order the folder lists them.
struct NamedParameterSet {
    std::string label;
    ParameterSet set;
};
std::vector<NamedParameterSet> ListNamedParameterFiles(const std::string &folder);
