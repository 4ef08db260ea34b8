// vexolite-help: shows the manual. Started by the filter module with "manual::/topic"; the
// module ends the viewer it started (SIGTERM) before it starts another.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "help_window.h"

#ifndef VEXOLITE_MANUAL_DIR
#define VEXOLITE_MANUAL_DIR ""
#endif

namespace {

constexpr const char *kUsage =
    "usage: vexolite-help [MANUAL[::/PAGE]]\n"
    "Shows the manual of Vexolite Pro 3 (the folder MANUAL) at PAGE, or at its start page.\n"
    "Without MANUAL: the manual beside this program (a build folder's), else the installed one.\n";

// The manual when none is named: the build's beside the program, else the installation's.
QString DefaultManual() {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("Manual");
    return QFileInfo(beside).isDir() ? beside : QString(VEXOLITE_MANUAL_DIR);
}

}  // namespace

int main(int argc, char **argv) {
    // The usage needs no display: answered before Qt connects to one.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QApplication app(argc, argv);
    app.setApplicationName("vexolite-help");
    const QStringList arguments = app.arguments();
    const QString argument = arguments.size() > 1 ? arguments[1] : DefaultManual();
    const HelpRequest request = ParseHelpRequest(argument);
    if (!QFileInfo(request.manualFolder).isDir()) {
        std::fprintf(stderr, "vexolite-help: no manual at '%s'\n", qPrintable(request.manualFolder));
        return 1;
    }
    HelpWindow window(request);
    window.ShowOnScreen();
    return app.exec();
}
