// vexolite apply IN... -o OUT: run the filter on image files without a dialog.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "action_file.h"
#include "cli_batch.h"
#include "cli_common.h"
#include "cli_commands.h"
#include "cli_options.h"
#include "cli_output_safety.h"
#include "cli_settings.h"
#include "cli_standard_streams.h"
#include "files/atomic_write.h"
#include "files/image_files.h"
#include "files/interrupts.h"
#include "hostkit/host_session.h"
#include "write_progress_window.h"

namespace {

// The arguments of one run: the command line's, with the settings and the rectangle read.
struct ApplyRun : ApplyArguments {
    std::vector<SettingChange> changes;
};

}  // namespace

const char *ApplyHelpText() {
    return
        "Usage: vexolite apply IN -o OUT [OPTIONS]\n"
        "       vexolite apply IN... -o FOLDER/ [OPTIONS]\n"
        "\n"
        "Runs the filter on the image IN (- reads it from standard input) and writes the\n"
        "result to OUT in the same bit depth and colour profile, in the format of OUT's\n"
        "extension. OUT is written only when the filter completed. With several inputs\n"
        "(or -o naming a folder) every result goes into FOLDER under its input's name, all\n"
        "with the same settings; a file that fails is reported and the others are still\n"
        "processed. No result replaces an input, the mask or another result (exit code 2).\n"
        "Scripts that must not depend on earlier runs give --defaults or --play.\n"
        "A progress bar is shown while stderr is a terminal. Ctrl+C,\n"
        "SIGTERM or SIGHUP stops the filter and writes nothing (exit code 4).\n"
        "\n"
        "  -o, --output OUT   the result file, or the folder for the results (required);\n"
        "                     - writes it to standard output in the --format given\n"
        "  --format F         the format of -o -: tif, png, fits or jpg\n"
        SELECTION_OPTIONS_HELP
        "  --set NAME=VALUE   change one setting (e.g. intensity=80, angle=12.5); the others\n"
        "                     keep their last-used values. NAME is a name such as\n"
        "                     \"number of points\" or a key such as numP (see vexolite params)\n"
        "  --play ACTION.json replay a recorded action: the filter receives exactly its\n"
        "                     settings; an incomplete action is applied as far as it goes\n"
        "  --record ACTION.json  save the settings the filter used, for --play\n"
        "  --dialog           open the filter's dialog on the image (needs a display); OK\n"
        "                     writes OUT with the settings chosen there, Cancel writes nothing\n"
        "                     (exit code 4). 'vexolite edit IN -o OUT' is short for this.\n"
        "  --defaults         start from the filter's Default Settings instead of the last-used\n"
        "                     ones (with --set: the changes apply to the defaults)\n"
        MEMORY_LIMIT_OPTION_HELP
        "  --module PATH      the filter module (default: beside this program)\n"
        "  -q, --quiet        print nothing on success (and no progress bar)\n"
        "  -h, --help         this text\n"
        "\n"
        "Exit codes: 1 the filter or a file failed, 2 wrong arguments, 3 no filter module,\n"
        "4 cancelled, 5 a setting name or value, or an action file, is not valid.\n";
}

const char *EditHelpText() {
    return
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
        "It is 'vexolite apply IN -o OUT --dialog'; see vexolite apply --help.\n";
}

namespace {

// The command line's arguments with the --set changes and the --rect rectangle read: kExitOk,
// or the exit code after printing why they do not fit.
int ReadApplyArguments(const ApplyArguments &given, ApplyRun &args, bool besideInput) {
    static_cast<ApplyArguments &>(args) = given;
    if (int code = ParseSettingChanges(given.settings, args.changes); code != kExitOk) return code;
    if (!given.rectText.empty()) {
        HostRect32 rect{};
        std::string error;
        if (!ParseRect(given.rectText, rect, error)) return PrintError(error), kExitUsage;
        args.selection.rect = rect;
    }
    // "edit IN" without -o (a file manager's Open With, or with --set): the result goes beside IN
    // as NAME-vexolite.EXT, since the input is never replaced.
    if (besideInput && args.output.empty() && args.inputs.size() == 1 && args.inputs.front() != "-") {
        const std::filesystem::path input = args.inputs.front();
        args.output = (input.parent_path() / (input.stem().string() + "-vexolite" + input.extension().string())).string();
    }
    if (args.inputs.empty() || args.output.empty())
        return PrintError("apply needs an input file and -o OUT (see vexolite apply --help)"), kExitUsage;
    if (!args.playPath.empty() && !args.changes.empty())
        return PrintError("--play and --set cannot be combined: edit the action file instead"), kExitUsage;
    if (!args.playPath.empty() && args.defaults)
        return PrintError("--play and --defaults cannot be combined: the action holds its own settings"), kExitUsage;
    return kExitOk;
}

// The action file may replace neither an input, the mask nor a result: shell completion makes
// "--record in.tif" one Tab away. Checked with the results, before anything is read.
int CheckRecordTarget(const ApplyRun &args, const BatchPlan &plan) {
    if (args.recordPath.empty()) return kExitOk;
    const std::string &record = args.recordPath;
    OutputGuard guard;
    if (!args.selection.maskPath.empty()) guard.Reads(args.selection.maskPath, "the mask");
    for (const auto &[input, output] : plan.files) guard.Reads(input, "an input");
    for (const auto &[input, output] : plan.files) guard.Reads(output, "a result");
    if (int code = guard.Claim(record, "--record", record, "the action file"); code != kExitOk) return code;
    std::string error;
    if (!vexolite_files::CheckWritableTarget(record, error)) return PrintError(record + ": " + error), kExitFailure;
    return kExitOk;
}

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
int ChooseDescriptor(const ApplyRun &args, const hostkit::FilterModule &module,
                     hostkit::HostState &state, std::optional<hostkit::ScriptDescriptor> &descriptor) {
    const std::vector<ScriptedSetting> settings = ScriptedSettings(module);
    // What --set builds on, and what is saved back, holds only values the filter takes.
    RepairRememberedSettings(settings, state);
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
        if (!CheckDescriptorValues(settings, played, error))
            return PrintError(args.playPath + ": " + error + " (see vexolite params)"), kExitBadSettings;
        descriptor = std::move(played);
        return kExitOk;
    }
    if (args.changes.empty() && !args.defaults) return kExitOk;
    if (int code = kExitOk; !CheckSettingChanges(settings, args.changes, code)) return code;
    hostkit::ScriptDescriptor changed;
    const SettingsBase base = args.defaults ? SettingsBase::kDefaults : SettingsBase::kLastUsed;
    if (!BuildDescriptorWithChanges(module.entry(), state, settings, args.changes, base, changed, error))
        return PrintError(error), kExitFailure;
    descriptor = std::move(changed);
    return kExitOk;
}

// One run of the filter on one document with the settings of this invocation: a progress bar
// on a terminal, Ctrl+C as the abort answer, the settings the filter wrote remembered.
int16_t RunFilterOn(hostkit::Document &document, hostkit::HostOptions options, const hostkit::FilterModule &module,
                    hostkit::HostState &state, bool quiet, std::optional<hostkit::ScriptDescriptor> &written) {
    // The dialog is asked for as an editor's menu command does: Parameters first.
    const bool withParameters = options.interactive;
    options.shouldAbort = [] { return vexolite_files::InterruptRequested(); };
    std::optional<TerminalProgressBar> progressBar;
    if (!quiet && isatty(STDERR_FILENO)) {
        progressBar.emplace();
        options.onProgress = [&progressBar](int32_t done, int32_t total) { progressBar->Show(done, total); };
    }
    hostkit::HostSession session(state, document, std::move(options));
    int16_t result = session.Run(module.entry(), withParameters);
    written = session.writtenDescriptor();
    if (written) state.lastDescriptor = *written;
    // A Ctrl+C after the filter's last look still means the user does not want the file.
    if (result == 0 && vexolite_files::InterruptRequested()) result = kHostUserCanceledErr;
    return result;
}

}  // namespace

int RunApply(const ApplyArguments &given, const char *argv0, ApplyMode mode) {
    ApplyRun args;
    if (int code = ReadApplyArguments(given, args, mode == ApplyMode::kEdit); code != kExitOk) return code;
    if (mode == ApplyMode::kEdit) args.dialog = true;
    BatchPlan plan;
    if (int code = ResolveCommandBudget(args.memoryLimit, plan.budget); code != kExitOk) return code;
    if (!args.format.empty() && args.output != "-")
        return PrintError("--format is for -o - (standard output); a file's format comes from its extension"), kExitUsage;
    // "-": standard input and output go through temporary files of their own.
    StandardStreamFiles streams;
    if (int code = streams.TakeOutput(args.output, args.format); code != kExitOk) return code;
    if (int code = streams.TakeInput(args.inputs); code != kExitOk) return code;
    // Standard output carries the image alone.
    if (streams.writesStandardOutput()) args.quiet = true;
    if (int code = PlanBatch(args.inputs, args.output, args.selection, plan); code != kExitOk) return code;
    // The dialog opens before the file's pixels are in: they arrive while it is built.
    plan.readWhileFiltering = args.dialog;
    // Where the results and the record go is checked before any file is read or filtered.
    if (int code = CheckBatchTargets(plan); code != kExitOk) return code;
    if (int code = CheckRecordTarget(args, plan); code != kExitOk) return code;
    std::string error;

    hostkit::FilterModule module;
    if (!module.Load(LocateFilterModule(args.module, argv0), error)) {
        PrintError(error);
        return kExitNoModule;
    }
    if (int code = ReadBatchMask(plan, module); code != kExitOk) return code;
    // The host keeps its registry and the last descriptor between runs, as an editor would.
    hostkit::HostState state;
    if (!LoadHostState(state, error))
        PrintError(error + "; starting from the default settings (the file will be replaced)");
    std::optional<hostkit::ScriptDescriptor> descriptor;
    if (int code = ChooseDescriptor(args, module, state, descriptor); code != kExitOk) return code;

    vexolite_files::InstallInterruptHandlers();
    std::optional<hostkit::ScriptDescriptor> written;
    const auto runFilter = [&](hostkit::Document &document, hostkit::HostOptions options) {
        // Played settings are silent unless the dialog was asked for.
        options.interactive = args.dialog;
        if (descriptor) {
            options.descriptor = descriptor;
            options.playInfo = args.dialog ? kPlayDisplay : kPlaySilent;
        }
        std::optional<hostkit::ScriptDescriptor> fileWritten;
        const int16_t result = RunFilterOn(document, std::move(options), module, state, args.quiet, fileWritten);
        if (result == 0 && fileWritten) written = std::move(fileWritten);
        return result;
    };
    // With the dialog the user may have no terminal: the write shows a window of its own.
    WriteRunner runWrite;
    if (args.dialog)
        runWrite = [](const std::string &output, const std::function<bool()> &write) {
            return WriteWithProgressWindow(output, write, vexolite_files::RequestInterrupt);
        };
    const BatchOutcome outcome = RunBatch(plan, module, args.quiet, runFilter,
                                          [] { return vexolite_files::InterruptRequested(); }, runWrite);
    if (outcome.succeeded == 0) {
        // The dialog's OK keeps its settings even when the render after it was cancelled or
        // failed: the next dialog opens with what the user tuned.
        if (args.dialog && !SaveHostState(state, error)) PrintError(error + " (the settings were not remembered)");
        return outcome.exitCode;
    }
    if (streams.writesStandardOutput() && !streams.Deliver()) return kExitFailure;
    if (!args.recordPath.empty() && !written) {
        PrintError("the filter wrote no settings to record");
        return kExitFailure;
    }
    if (!args.recordPath.empty() && !WriteActionFile(args.recordPath, *written, error)) {
        PrintError(error);
        return kExitFailure;
    }
    if (!SaveHostState(state, error)) PrintError(error + " (the settings were not remembered)");
    return outcome.exitCode;
}
