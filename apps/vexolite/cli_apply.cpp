// vexolite apply IN -o OUT: run the filter on an image file without a dialog.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "action_file.h"
#include "cli_common.h"
#include "cli_commands.h"
#include "cli_settings.h"
#include "files/image_files.h"
#include "hostkit/host_session.h"

namespace {

struct ApplyArguments {
    std::string input;
    std::string output;
    std::string module;
    std::string playPath;    // --play: the action to replay
    std::string recordPath;  // --record: where to save the settings the filter used
    bool quiet = false;
    std::vector<SettingChange> changes;
};

void PrintApplyHelp() {
    std::printf(
        "Usage: vexolite apply IN -o OUT [--set NAME=VALUE]... [--play ACTION.json]\n"
        "                      [--record ACTION.json] [--module PATH] [--quiet]\n"
        "\n"
        "Runs the filter on the image IN and writes the result to OUT in the same format,\n"
        "bit depth and colour profile. OUT is written only when the filter completed.\n"
        "A progress bar is shown while stderr is a terminal. Ctrl+C stops the filter and\n"
        "writes nothing (exit code 4).\n"
        "\n"
        "  -o, --output OUT   the result file (required)\n"
        "  --set NAME=VALUE   change one setting (e.g. intensity=80, angle=12.5); the others\n"
        "                     keep their last-used values. NAME is a name such as\n"
        "                     \"number of points\" or a key such as numP (see vexolite params)\n"
        "  --play ACTION.json replay a recorded action: the filter receives exactly its\n"
        "                     settings; an incomplete action is applied as far as it goes\n"
        "  --record ACTION.json  save the settings the filter used, for --play\n"
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -q, --quiet        print nothing on success (and no progress bar)\n"
        "  -h, --help         this text\n"
        "\n"
        "Exit codes: 1 the filter or a file failed, 2 wrong arguments, 3 no filter module,\n"
        "4 cancelled, 5 a setting name or value, or an action file, is not valid.\n");
}

// Returns kExitOk or a usage error; sets wantHelp for --help.
int ParseApplyArguments(int argc, char **argv, ApplyArguments &args, bool &wantHelp) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            wantHelp = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(args.output)) return PrintError("-o needs a file name"), kExitUsage;
        } else if (arg == "--set") {
            std::string text, error;
            SettingChange change;
            bool notANumber = false;
            if (!value(text)) return PrintError("--set needs NAME=VALUE"), kExitUsage;
            if (!ParseSettingChange(text, change, notANumber, error))
                return PrintError(error), notANumber ? kExitBadSettings : kExitUsage;
            args.changes.push_back(change);
        } else if (arg == "--play") {
            if (!value(args.playPath)) return PrintError("--play needs an action file"), kExitUsage;
        } else if (arg == "--record") {
            if (!value(args.recordPath)) return PrintError("--record needs an action file"), kExitUsage;
        } else if (arg == "--module") {
            if (!value(args.module)) return PrintError("--module needs a path"), kExitUsage;
        } else if (arg == "-q" || arg == "--quiet") {
            args.quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return PrintError("unknown option " + arg + " (see vexolite apply --help)"), kExitUsage;
        } else if (args.input.empty()) {
            args.input = arg;
        } else {
            return PrintError("only one input file is accepted"), kExitUsage;
        }
    }
    if (wantHelp) return kExitOk;
    if (args.input.empty() || args.output.empty())
        return PrintError("apply needs an input file and -o OUT (see vexolite apply --help)"), kExitUsage;
    if (!args.playPath.empty() && !args.changes.empty())
        return PrintError("--play and --set cannot be combined: edit the action file instead"), kExitUsage;
    return kExitOk;
}

// Ctrl+C while the filter runs becomes the host's abort answer, so the filter stops at its next
// check and nothing is written. A second Ctrl+C ends the program at once.
volatile std::sig_atomic_t interruptRequested = 0;

void OnInterrupt(int) { interruptRequested = 1; }

class InterruptAsAbort {
public:
    InterruptAsAbort() {
        interruptRequested = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, &previous_);
    }
    ~InterruptAsAbort() { sigaction(SIGINT, &previous_, nullptr); }
    InterruptAsAbort(const InterruptAsAbort &) = delete;
    InterruptAsAbort &operator=(const InterruptAsAbort &) = delete;

    static bool Requested() { return interruptRequested != 0; }

private:
    struct sigaction previous_ {};
};

// A one-line bar on stderr, redrawn when the shown percentage changes and cleared at the end.
class TerminalProgressBar {
public:
    void Show(int32_t done, int32_t total) {
        if (total <= 0) return;
        const int32_t percent = done >= total ? 100 : int32_t(int64_t(done) * 100 / total);
        if (percent == shownPercent_) return;
        shownPercent_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                     kWidth - filled, "", int(percent));
        std::fflush(stderr);
    }
    ~TerminalProgressBar() {
        if (shownPercent_ < 0) return;
        std::fprintf(stderr, "\r%*s\r", 47, "");
        std::fflush(stderr);
    }

private:
    int32_t shownPercent_ = -1;
};

// The descriptor to play: the action file's, or the last-used settings with the --set changes.
// Returns kExitOk, or the exit code after printing why there is none.
int ChooseDescriptor(const ApplyArguments &args, const hostkit::FilterModule &module,
                     hostkit::HostState &state, std::optional<hostkit::ScriptDescriptor> &descriptor) {
    const std::vector<ScriptedSetting> settings = ScriptedSettings(module);
    std::string error;
    if (!args.playPath.empty()) {
        hostkit::ScriptDescriptor played;
        const ActionFileStatus status = ReadActionFile(args.playPath, played, error);
        if (status != ActionFileStatus::kOk)
            return PrintError(error), status == ActionFileStatus::kInvalid ? kExitBadSettings : kExitFailure;
        // Keys the filter does not name travel on: the filter itself judges such an action.
        for (const hostkit::DescriptorItem &item : played) {
            const ScriptedSetting *setting = FindScriptedSetting(settings, hostkit::FourCharText(item.key));
            if (setting && !DescriptorTypeFits(setting->type, item.type))
                return PrintError(args.playPath + ": not an action file of this filter: '" +
                                  hostkit::FourCharText(item.key) + "' is a " +
                                  hostkit::FourCharText(setting->type) + ", not a " +
                                  hostkit::FourCharText(item.type)),
                       kExitBadSettings;
        }
        descriptor = std::move(played);
        return kExitOk;
    }
    if (args.changes.empty()) return kExitOk;
    for (const SettingChange &change : args.changes)
        if (!FindScriptedSetting(settings, change.name))
            return PrintError("there is no setting '" + change.name + "' (see vexolite params)"), kExitBadSettings;
    hostkit::ScriptDescriptor changed;
    if (!BuildDescriptorWithChanges(module.entry(), state, settings, args.changes, changed, error))
        return PrintError(error), kExitFailure;
    descriptor = std::move(changed);
    return kExitOk;
}

const char *ResultText(int16_t result) {
    switch (result) {
        case kHostUserCanceledErr: return "cancelled";
        case kHostMemFullErr: return "out of memory";
        case kHostParamErr: return "the filter could not process this image";
        default: return "the filter failed";
    }
}

}  // namespace

int RunApply(int argc, char **argv, const char *argv0) {
    ApplyArguments args;
    bool wantHelp = false;
    if (int code = ParseApplyArguments(argc, argv, args, wantHelp); code != kExitOk) return code;
    if (wantHelp) return PrintApplyHelp(), kExitOk;

    hostkit::FilterModule module;
    std::string error;
    if (!module.Load(LocateFilterModule(args.module, argv0), error)) {
        PrintError(error);
        return kExitNoModule;
    }
    // The host keeps its registry and the last descriptor between runs, as an editor would.
    hostkit::HostState state;
    if (!LoadHostState(state, error)) {
        PrintError(error);
        return kExitFailure;
    }
    std::optional<hostkit::ScriptDescriptor> descriptor;
    if (int code = ChooseDescriptor(args, module, state, descriptor); code != kExitOk) return code;

    hostkit::Document document;
    if (!ReadImageFile(args.input, document, error)) {
        PrintError(error);
        return kExitFailure;
    }
    if (!module.AcceptsMode(document.imageMode)) {
        PrintError(args.input + ": " + hostkit::ModeName(document.imageMode) +
                   " images are not supported by the filter");
        return kExitFailure;
    }

    int16_t result = 0;
    std::optional<hostkit::ScriptDescriptor> written;
    {
        hostkit::HostOptions options;
        // Played settings are silent: vexolite shows no dialog.
        if (descriptor) {
            options.descriptor = std::move(descriptor);
            options.playInfo = kPlaySilent;
        }
        InterruptAsAbort interrupt;
        options.shouldAbort = [] { return InterruptAsAbort::Requested(); };
        std::optional<TerminalProgressBar> progressBar;
        if (!args.quiet && isatty(STDERR_FILENO)) {
            progressBar.emplace();
            options.onProgress = [&progressBar](int32_t done, int32_t total) {
                progressBar->Show(done, total);
            };
        }
        hostkit::HostSession session(state, document, std::move(options));
        result = session.Run(module.entry());
        // A Ctrl+C after the filter's last look still means the user does not want the file.
        if (result == 0 && InterruptAsAbort::Requested()) result = kHostUserCanceledErr;
        written = session.writtenDescriptor();
    }
    if (written) state.lastDescriptor = *written;
    if (result != 0) {
        PrintError(args.input + ": " + ResultText(result) + " (result " + std::to_string(result) + ")");
        return result == kHostUserCanceledErr ? kExitCancelled : kExitFailure;
    }
    if (!args.recordPath.empty() && !written) {
        PrintError(args.input + ": the filter wrote no settings to record");
        return kExitFailure;
    }
    if (!WriteImageFile(args.output, document, error)) {
        PrintError(error);
        return kExitFailure;
    }
    if (!args.recordPath.empty() && !WriteActionFile(args.recordPath, *written, error)) {
        PrintError(error);
        return kExitFailure;
    }
    if (!SaveHostState(state, error)) PrintError(error + " (the settings were not remembered)");
    if (!args.quiet) std::printf("%s -> %s\n", args.input.c_str(), args.output.c_str());
    return kExitOk;
}
