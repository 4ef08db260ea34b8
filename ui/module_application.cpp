#include "ui/module_application.h"

namespace {

struct ApplicationArguments {
    int argc = 1;
    char name[13] = "VexolitePro3";
    char *argv[2] = {name, nullptr};
};

}  // namespace

std::unique_ptr<QApplication> MakeModuleApplication() {
    static ApplicationArguments arguments;
    return std::make_unique<QApplication>(arguments.argc, arguments.argv);
}
