// The command line of vexolite: one command and its arguments, read by cli_arguments.h.
#include "cli_dispatch.h"

#include "cli_arguments.h"
#include "cli_commands.h"
#include "cli_common.h"

// The whole line is read before any command starts. A reading error returns its code at once. So
// does a line the reader has already answered in full ("finished"), in which case it returns
// kExitOk without running a command.
int RunCommandLine(int argc, char **argv) {
    CommandLine line;
    bool finished = false;
    if (int code = ReadCommandLine(argc, argv, line, finished); code != kExitOk || finished) return code;
    const char *argv0 = argv[0];
    switch (line.command) {
        case CommandName::kApply: return RunApply(line.apply, argv0);
        case CommandName::kEdit: return RunApply(line.apply, argv0, ApplyMode::kEdit);
        case CommandName::kParams: return RunParams(line.params, argv0);
        case CommandName::kStars: return RunStars(line.stars, argv0);
        case CommandName::kPreview: return RunPreview(line.preview, argv0);
        case CommandName::kInstallConfig: return RunInstallConfig(line.installConfig, argv0);
        case CommandName::kOptions: return RunConfigureOptions(line.options, argv0);
        // kNone reaches no command, so it falls through to a usage error.
        case CommandName::kNone: break;
    }
    return kExitUsage;
}
