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

}  // namespace

const char *InstallConfigHelpText() {
    return
        "Usage: vexolite install-config VERSION [--module PATH]\n"
        "\n"
        "Analyses this machine's OpenGL, chooses the preview's drawing setting (a stored choice is\n"
        "kept when the machine still supports it) and stores it with VERSION as the installed\n"
        "product version. Writes an installation log to the Logs folder.\n"
        "\n"
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -h, --help         this text\n";
}

namespace {

// Two to four parts of one to five digits each, separated by dots: "3.0", "3.0.0.12".
bool IsProductVersion(const std::string &text) {
    int parts = 0;
    size_t digits = 0;
    // A dot is appended so the last part is closed like the others: "3.0" is read as "3.0." and
    // counts two parts. An empty part, as in "3..0", ".3" or "3.0.", fails at its dot because
    // digits is still 0 there.
    for (char c : text + ".") {
        if (c >= '0' && c <= '9') {
            // A part with six digits ends the check at once, e.g. "123456.1".
            if (++digits > 5) return false;
        } else if (c == '.' && digits > 0) {
            ++parts;
            digits = 0;
        } else {
            return false;
        }
    }
    return parts >= 2 && parts <= 4;
}

}  // namespace

int RunInstallConfig(const InstallConfigArguments &given, const char *argv0) {
    const std::string &modulePath = given.module;
    // versions holds every positional word; more than one is refused before the module is loaded.
    if (given.versions.size() > 1) return PrintError("only one version is accepted"), kExitUsage;
    const std::string version = given.versions.empty() ? std::string() : given.versions.front();
    if (version.empty()) return PrintError("install-config needs a VERSION (see vexolite install-config --help)"), kExitUsage;
    if (!IsProductVersion(version))
        return PrintError("'" + version + "' is not a version: give two to four numbers separated by dots, e.g. 3.0.0"),
               kExitUsage;

    // Only a version that passed the checks above gets this far, so a bad version returns
    // kExitUsage without the module ever being opened.
    const std::string path = LocateFilterModule(modulePath, argv0);
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return PrintError(std::string("cannot load the filter module: ") + dlerror()), kExitNoModule;
    auto install = reinterpret_cast<InstallConfigurationProc>(dlsym(module, "InstallConfiguration"));
    if (!install) {
        PrintError("the filter module has no InstallConfiguration entry");
        dlclose(module);
        return kExitNoModule;
    }
    // The entry gets no window, the module's own handle as its instance, the version text as its
    // command line and a show flag of 0.
    install(0, reinterpret_cast<intptr_t>(module), version.c_str(), 0);
    // Here the module is closed again once the entry returns, and the result is kExitOk whatever
    // the entry did.
    dlclose(module);
    return kExitOk;
}
