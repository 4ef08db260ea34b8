// Typed configuration values under key paths, as the filter keeps a few settings between runs:
// one text file per root under the user's configuration folder; the machine-wide root falls
// back to the per-user file when it cannot be written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

std::optional<uint32_t> ReadRegistryDword(RegistryRoot root, const std::string &keyPath,
                                          const std::string &valueName);
bool WriteRegistryDword(RegistryRoot root, const std::string &keyPath, const std::string &valueName,
                        uint32_t value);
std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::string &keyPath,
                                              const std::string &valueName);
bool WriteRegistryString(RegistryRoot root, const std::string &keyPath,
                         const std::string &valueName, const std::string &value);

}  // namespace platform
