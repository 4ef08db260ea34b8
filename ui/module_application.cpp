#include "ui/module_application.h"

#include <QApplication>
#include <memory>

namespace {

// Qt keeps the argument count and vector it is given for the application's life, so they live
// beside it.
struct ModuleApplication {
    int argc = 1;
    char name[13] = "VexolitePro3";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

ModuleApplication gApplication;

}  // namespace

void StartModuleApplication() {
    ModuleApplication &made = gApplication;
    made.application = std::make_unique<QApplication>(made.argc, made.argv);
}

void EndModuleApplication() { gApplication.application.reset(); }
