// vexolite install-config VERSION: the installer's step that analyses the machine's OpenGL and
// stores the drawing setting and the installed product version.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli_commands.h"
#include "cli_common.h"

namespace {

using InstallConfigurationProc = void (*)(intptr_t window, intptr_t instance, const char *commandLine,
                                          int32_t showFlag);

void PrintInstallConfigHelp() {
    std::printf(
        "Usage: vexolite install-config VERSION [--module PATH]\n"
        "\n"
        "Analyses this machine's OpenGL, chooses the preview's drawing setting (a stored choice is\n"
        "kept when the machine still supports it) and stores it with VERSION as the installed\n"
        "product version. Writes an installation log to the Logs folder.\n"
        "\n"
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -h, --help         this text\n");
}

}  // namespace

int RunInstallConfig(int argc, char **argv, const char *argv0) {
    std::string version;
    std::string modulePath;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") return PrintInstallConfigHelp(), kExitOk;
        if (arg == "--module") {
            if (i + 1 >= argc) return PrintError("--module needs a path"), kExitUsage;
            modulePath = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return PrintError("unknown option " + arg + " (see vexolite install-config --help)"), kExitUsage;
        } else if (version.empty()) {
            version = arg;
        } else {
            return PrintError("only one version is accepted"), kExitUsage;
        }
    }
    if (version.empty()) return PrintError("install-config needs a VERSION (see vexolite install-config --help)"), kExitUsage;

    const std::string path = LocateFilterModule(modulePath, argv0);
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return PrintError(std::string("cannot load the filter module: ") + dlerror()), kExitNoModule;
    auto install = reinterpret_cast<InstallConfigurationProc>(dlsym(module, "InstallConfiguration"));
    if (!install) {
        PrintError("the filter module has no InstallConfiguration entry");
        dlclose(module);
        return kExitNoModule;
    }
    install(0, reinterpret_cast<intptr_t>(module), version.c_str(), 0);
    dlclose(module);
    return kExitOk;
}
