// vexolite: the command-line host of the filter.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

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
        "  --help                   this text; 'vexolite COMMAND --help' for a command\n");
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
        "  --record ACTION.json  save the settings chosen in the dialog, for apply --play\n"
        "  --mask FILE, --rect X,Y,W,H  where the filter works, as for vexolite apply\n"
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -h, --help         this text\n"
        "\n"
        "It is 'vexolite apply IN -o OUT --dialog'; see vexolite apply --help.\n");
}

int Dispatch(int argc, char **argv) {
    if (argc < 2) {
        PrintUsage();
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") return PrintUsage(), kExitOk;
    if (command == "--version") return std::printf("vexolite %s\n", VEXOLITE_VERSION), kExitOk;
    if (command == "apply") return RunApply(argc - 2, argv + 2, argv[0]);
    if (command == "edit") {
        std::vector<char *> args(argv + 2, argv + argc);
        for (const char *arg : args)
            if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) return PrintEditHelp(), kExitOk;
        static char dialogFlag[] = "--dialog";
        // "edit IN" alone (a file manager's Open With): the result goes beside IN as
        // NAME-vexolite.EXT, since the input is never replaced.
        static char outputFlag[] = "-o";
        std::string besideInput;
        if (args.size() == 1 && args[0][0] != '-') {
            const std::filesystem::path input = args[0];
            besideInput = (input.parent_path() / (input.stem().string() + "-vexolite" + input.extension().string())).string();
            args.push_back(outputFlag);
            args.push_back(besideInput.data());
        }
        args.push_back(dialogFlag);
        return RunApply(int(args.size()), args.data(), argv[0]);
    }
    if (command == "options") return RunConfigureOptions(argc - 2, argv + 2, argv[0]);
    if (command == "params") return RunParams(argc - 2, argv + 2, argv[0]);
    if (command == "install-config") return RunInstallConfig(argc - 2, argv + 2, argv[0]);
    if (command == "stars") return RunStars(argc - 2, argv + 2, argv[0]);
    if (command == "preview") return RunPreview(argc - 2, argv + 2, argv[0]);
    PrintError("unknown command '" + command + "' (see vexolite --help)");
    return kExitUsage;
}

}  // namespace

// The program's edge: no exception reaches the user as an abort. The module does not throw; one
// from the host side (memory, a library) ends the command with a message and exit code 1.
int main(int argc, char **argv) {
    // The process holds images of hundreds of megabytes and the filter's bands of a few. As large
    // blocks are freed, glibc raises the size from which it maps blocks of their own (up to
    // 32 MB), and its heaps then keep freed bands in them; with a fixed size every block of
    // 1 MB or more goes back to the system when freed (30 MB less at the peak of a 144 MB image).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    try {
        return Dispatch(argc, argv);
    } catch (const std::bad_alloc &) {
        PrintError("not enough memory");
    } catch (const std::exception &failure) {
        PrintError(std::string("internal error: ") + failure.what());
    } catch (...) {
        PrintError("internal error");
    }
    return kExitFailure;
}
