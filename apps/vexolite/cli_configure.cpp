// vexolite options: the filter's options dialog on its own (OpenGL drawing setting of the
// preview, colour theme). A second call while one is open brings that one to the front.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli_commands.h"
#include "cli_common.h"

namespace {

using ConfigureOptionsProc = void (*)(intptr_t window, intptr_t instance, const char *commandLine, int showFlag);

}  // namespace

const char *OptionsHelpText() {
    return
        "Usage: vexolite options [--module PATH]\n"
        "\n"
        "Opens the filter's options dialog (needs a display): how the preview is drawn with\n"
        "OpenGL (from the next start on) and the colour theme of the dialogs. Only one options\n"
        "dialog is open at a time; a second call brings the open one to the front.\n"
        "\n"
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -h, --help         this text\n";
}

int RunConfigureOptions(const OptionsArguments &given, const char *argv0) {
    const std::string &modulePath = given.module;
    const std::string path = LocateFilterModule(modulePath, argv0);
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return PrintError(std::string("cannot load the filter module: ") + dlerror()), kExitNoModule;
    auto configure = reinterpret_cast<ConfigureOptionsProc>(dlsym(module, "ConfigureOptions"));
    if (!configure) {
        PrintError("the filter module has no ConfigureOptions entry");
        dlclose(module);
        return kExitNoModule;
    }
    configure(0, reinterpret_cast<intptr_t>(module), "", 0);
    // The module keeps Qt loaded; it is not unloaded while the process ends.
    return kExitOk;
}
