// The registry store's text file, read through the typed readers. The store lives in a private
// configuration folder made once.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry_store.h"

namespace {
std::string gStoreFile;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string folder = (std::filesystem::temp_directory_path() / "vexolite-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 0;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (folder + "/system").c_str(), 1);
    // The folder is found by writing one value; the file is then overwritten by every input.
    platform::WriteRegistryDword(platform::RegistryRoot::CurrentUser, "Fuzz", "Probe", 1);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == "user.reg") gStoreFile = entry.path().string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (gStoreFile.empty()) return 0;
    std::ofstream(gStoreFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
    for (const char *key : {"Software\\Norvane\\VexolitePro3", "Fuzz", "a"}) {
        platform::ReadRegistryDword(platform::RegistryRoot::CurrentUser, key, "ColorScheme");
        platform::ReadRegistryString(platform::RegistryRoot::CurrentUser, key, "Probe");
        platform::ReadRegistryDword(platform::RegistryRoot::LocalMachine, key, "OpenGLOptimizationSetting");
    }
    return 0;
}
