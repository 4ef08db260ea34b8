// vexolite-help: shows the manual. Started by the filter module with "manual::/topic"; the
// module ends the viewer it started (SIGTERM) before it starts another.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "help_window.h"

#ifndef VEXOLITE_MANUAL_DIR
#define VEXOLITE_MANUAL_DIR ""
#endif

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    app.setApplicationName("vexolite-help");
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1 && (arguments[1] == "--help" || arguments[1] == "-h")) {
        std::printf("usage: vexolite-help [MANUAL[::/PAGE]]\n");
        return 0;
    }
    const QString argument = arguments.size() > 1 ? arguments[1] : QString(VEXOLITE_MANUAL_DIR);
    const HelpRequest request = ParseHelpRequest(argument);
    if (!QFileInfo(request.manualFolder).isDir()) {
        std::fprintf(stderr, "vexolite-help: no manual at '%s'\n", qPrintable(request.manualFolder));
        return 1;
    }
    HelpWindow window(request);
    window.show();
    return app.exec();
}
