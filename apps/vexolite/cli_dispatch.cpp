// The command line of vexolite: one command and its arguments, in the forms cli_arguments.h
// reads.
#include "cli_dispatch.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_arguments.h"
#include "cli_commands.h"
#include "cli_common.h"

namespace {

void PrintUsage() {
    std::printf(
        "Usage: vexolite COMMAND [ARGS]\n"
        "\n"
        "Commands:\n"
        "  apply IN -o OUT          run the filter on an image file\n"
        "  apply IN... -o FOLDER/   run it on many files with the same settings\n"
        "  edit IN [-o OUT]         open the filter's dialog on IN (apply --dialog); without -o\n"
        "                           the result is NAME-vexolite.EXT beside IN\n"
        "  install-config VERSION   analyse OpenGL and store the drawing setting (installer step)\n"
        "  options                  open the filter's options dialog (drawing setting, theme)\n"
        "  params                   list the settings that apply --set, --record and --play use\n"
        "  preview IN -o FRAME.png  render one frame of the interactive preview\n"
        "  stars IN                 list the stars the filter finds in an image file\n"
        "\n"
        "Files: TIFF, PNG, FITS, JPEG (8-bit; 16-bit; 32-bit float). See vexolite(1).\n"
        "\n"
        "  --version                print the version\n"
        "  --help                   this text; 'vexolite COMMAND --help' for a command\n"
        "\n"
        "Options also take the form --name=value; after -- every word is a file name.\n");
}

void PrintEditHelp() {
    std::printf(
        "Usage: vexolite edit IN [-o OUT] [OPTIONS]\n"
        "\n"
        "Opens the filter's dialog on the image IN (needs a display). OK writes the result to\n"
        "OUT, or without -o to NAME-vexolite.EXT beside IN; IN is never replaced. Cancel\n"
        "writes nothing (exit code 4).\n"
        "\n"
        "  -o, --output OUT   the result file\n"
        "  --set NAME=VALUE   the settings the dialog opens with (see vexolite params)\n"
        "  --play ACTION.json open the dialog with a recorded action's settings\n"
        "  --defaults         open the dialog with the Default Settings, not the last-used ones\n"
        "  --memory-limit SIZE  refuse images that would need more memory (e.g. 4G)\n"
        "  --record ACTION.json  save the settings chosen in the dialog, for apply --play\n"
        "  --mask FILE, --rect X,Y,W,H  where the filter works, as for vexolite apply\n"
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -h, --help         this text\n"
        "\n"
        "It is 'vexolite apply IN -o OUT --dialog'; see vexolite apply --help.\n");
}

}  // namespace

int RunCommandLine(int argc0, char **argv0) {
    std::vector<std::string> words = StandardArgumentForms(argc0, argv0);
    std::vector<char *> pointers;
    for (std::string &word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const int argc = int(words.size());
    char **argv = pointers.data();
    if (argc < 2) {
        PrintUsage();
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") return PrintUsage(), kExitOk;
    if (command == "--version") return std::printf("vexolite %s\n", VEXOLITE_VERSION), kExitOk;
    if (command == "apply") return RunApply(argc - 2, argv + 2, argv[0]);
    if (command == "edit") {
        for (int i = 2; i < argc; ++i)
            if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return PrintEditHelp(), kExitOk;
        return RunApply(argc - 2, argv + 2, argv[0], ApplyMode::kEdit);
    }
    if (command == "options") return RunConfigureOptions(argc - 2, argv + 2, argv[0]);
    if (command == "params") return RunParams(argc - 2, argv + 2, argv[0]);
    if (command == "install-config") return RunInstallConfig(argc - 2, argv + 2, argv[0]);
    if (command == "stars") return RunStars(argc - 2, argv + 2, argv[0]);
    if (command == "preview") return RunPreview(argc - 2, argv + 2, argv[0]);
    PrintError("unknown command '" + command + "' (see vexolite --help)");
    return kExitUsage;
}

