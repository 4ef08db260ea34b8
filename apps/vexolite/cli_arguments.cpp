// The one place where vexolite's words are parsed: CLI11 reads the forms (--name value,
// --name=value, -o value, repeated --set, "-" as a file, help anywhere), and its errors become
// one line with exit code 2. No exception of the library leaves this file.
#include "cli_arguments.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_commands.h"
#include "cli_common.h"

namespace {

// The usage text for the bare program: the root formatter returns it for --help, and
// ReadWithoutCommand prints it when no word follows the program name.
const char *RootHelpText() {
    return "Usage: vexolite COMMAND [ARGS]\n"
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
           "Options also take the form --name=value; after -- every word is a file name.\n";
}

// An option with a value: what messages call it and what its value is ("a file name").
struct ValueOption {
    // The command that owns the option; ParseErrorMessage only uses this entry when that command
    // was the one parsed.
    const CLI::App *command = nullptr;
    // The parser's option, whose get_name() gives the prefix a parse error message is matched
    // against.
    CLI::Option *option = nullptr;
    // The first name in the comma list given at registration, so "-o,--output" is shown as "-o".
    std::string shownName;
    // Text placed after "needs" in messages, such as "a file name".
    std::string needs;
};

// An option given at most once, read into `target` after the parse.
struct SingleValue {
    // Points into described_, whose entries stay at fixed addresses.
    ValueOption *described = nullptr;
    // Every value the parser read for the option, kept as a list so a repeat can be counted rather
    // than silently overwritten.
    std::vector<std::string> given;
    // Written only after the parse, and only when exactly one non-empty value was given.
    std::string *target = nullptr;
};

class CommandLineReader {
public:
    explicit CommandLineReader(CommandLine &line) : line_(line) {
        // Both arguments of the formatter are ignored, so the root's help is always the fixed
        // RootHelpText.
        root_.formatter_fn([](const CLI::App *, std::string, CLI::AppFormatMode) { return std::string(RootHelpText()); });
        // Words the root does not know stay in remaining() instead of throwing, so
        // ReadWithoutCommand can name them.
        root_.allow_extras();
        // One command at most: a file named like a command is then a file.
        root_.require_subcommand(0, 1);
        root_.add_flag("--version", version_);
        // apply and edit bind the same ApplyArguments; line_.command, set by ChosenCommand, tells
        // them apply.
        AddApply(AddCommand("apply", CommandName::kApply, ApplyHelpText()), line.apply);
        AddApply(AddCommand("edit", CommandName::kEdit, EditHelpText()), line.apply);
        AddStars(AddCommand("stars", CommandName::kStars, StarsHelpText()), line.stars);
        AddPreview(AddCommand("preview", CommandName::kPreview, PreviewHelpText()), line.preview);
        CLI::App *params = AddCommand("params", CommandName::kParams, ParamsHelpText());
        Single(params, "--format", line.params.format, "text, csv or json");
        Single(params, "--module", line.params.module, "a path");
        CLI::App *install = AddCommand("install-config", CommandName::kInstallConfig, InstallConfigHelpText());
        // VERSION is positional and collects every non-option word into versions.
        install->add_option("VERSION", line.installConfig.versions);
        Single(install, "--module", line.installConfig.module, "a path");
        Single(AddCommand("options", CommandName::kOptions, OptionsHelpText()), "--module", line.options.module,
               "a path");
    }

    int Read(int argc, char **argv, bool &finished) {
        // After "--" every word is a file name. The library hands "--" inside a command to the
        // level above once the command holds a file, so those words are taken aside here.
        if (argc < 1) return kExitUsage;
        // Only words before the first "--" go to the parser. For "vexolite apply a.tif -o b.tif --
        // -x.tif", end is 5, and "-x.tif" is added to the inputs afterwards.
        int end = 1;
        while (end < argc && std::string(argv[end]) != "--") ++end;
        try {
            // The parser takes argv[0] as the program name, so `end` counts it as well.
            root_.parse(end, argv);
        } catch (const CLI::CallForHelp &) {
            // CallForHelp is caught before ParseError because it derives from it. root_.help()
            // hands over to the parsed command, so "vexolite apply --help" prints that command's
            // text.
            std::printf("%s", root_.help().c_str());
            finished = true;
            return kExitOk;
        } catch (const CLI::ParseError &failure) {
            PrintError(ParseErrorMessage(failure));
            return kExitUsage;
        }
        // Also records the chosen command in line_.command.
        const CLI::App *command = ChosenCommand();
        if (!command) return ReadWithoutCommand(argc, finished);
        if (const std::vector<std::string> unknown = command->remaining(); !unknown.empty()) {
            const std::string &word = unknown.front();
            // A lone "-" is a file name (standard input or output), so it is reported as an
            // argument rather than an option.
            const bool option = word.size() > 1 && word[0] == '-';
            PrintError(std::string(option ? "unknown option " : "unknown argument ") + word + " (see vexolite " +
                       command->get_name() + " --help)");
            return kExitUsage;
        }
        // Walks the single-value options of every command, but only the parsed command's options
        // have values. "--output=" reaches here as one empty value and is reported as needing a
        // file name.
        for (SingleValue &single : singles_) {
            if (single.given.empty()) continue;
            const ValueOption &option = *single.described;
            if (single.given.size() > 1) return PrintError(option.shownName + " is given more than once"), kExitUsage;
            if (single.given.front().empty())
                return PrintError(option.shownName + " needs " + option.needs), kExitUsage;
            *single.target = single.given.front();
        }
        // Without "--", end equals argc, so min(end + 1, argc) gives an empty range.
        std::vector<std::string> names(argv + std::min(end + 1, argc), argv + argc);
        return TakeNamesAfterMark(names, command->get_name());
    }

    // Builds a throwaway parser state only to read option names; nothing is parsed.
    std::vector<CommandOptionNames> List() const {
        std::vector<CommandOptionNames> list = {{"vexolite", OptionNames(root_)}};
        for (const auto &[app, command] : commands_) list.push_back({app->get_name(), OptionNames(*app)});
        return list;
    }

private:
    static std::vector<std::string> OptionNames(const CLI::App &app) {
        std::vector<std::string> names;
        for (const CLI::Option *option : app.get_options()) {
            // Positional entries such as IN and VERSION have no short or long names, so they add
            // nothing. The parser's own help flag is listed like any other option.
            for (const std::string &name : option->get_snames()) names.push_back("-" + name);
            for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
        }
        return names;
    }

    CLI::App *AddCommand(const std::string &name, CommandName command, const char *help) {
        CLI::App *app = root_.add_subcommand(name);
        // Unknown words are reported by name after the parse, with the command's help to see.
        app->allow_extras();
        app->formatter_fn([help](const CLI::App *, std::string, CLI::AppFormatMode) { return std::string(help); });
        commands_.push_back({app, command});
        return app;
    }

    // Returns a reference into a deque: push_back at either end of a deque keeps existing
    // references valid, which a vector would not.
    ValueOption &Describe(const CLI::App *app, CLI::Option *option, const std::string &names,
                          const std::string &needs) {
        described_.push_back({app, option, names.substr(0, names.find(',')), needs});
        return described_.back();
    }

    void Single(CLI::App *app, const std::string &names, std::string &target, const std::string &needs) {
        // The entry is placed in the deque before the option is bound, so the address of `given`
        // handed to the parser stays valid.
        singles_.push_back({nullptr, {}, &target});
        SingleValue &single = singles_.back();
        // allow_extra_args(false) makes each occurrence take exactly one word, so in "--mask m.png
        // a.tif" the file a.tif stays an input.
        CLI::Option *option = app->add_option(names, single.given)->allow_extra_args(false);
        single.described = &Describe(app, option, names, needs);
    }

    void Repeated(CLI::App *app, const std::string &names, std::vector<std::string> &target, const std::string &needs) {
        // Every occurrence is appended to target in order, with no count check. The description
        // serves only the missing-value message.
        Describe(app, app->add_option(names, target)->allow_extra_args(false), names, needs);
    }

    // Shared by apply, edit, stars and preview, so each reports the same expected form.
    void AddMemoryLimit(CLI::App *app, std::string &target) {
        Single(app, "--memory-limit", target, "a size such as 512M or 4G");
    }

    void AddApply(CLI::App *app, ApplyArguments &args) {
        app->add_option("IN", args.inputs);
        Single(app, "-o,--output", args.output, "a file name");
        Single(app, "--format", args.format, "tif, png, fits or jpg");
        Single(app, "--mask", args.selection.maskPath, "a file name");
        Single(app, "--rect", args.rectText, "X,Y,W,H");
        app->add_flag("--strict", args.selection.strict);
        Repeated(app, "--set", args.settings, "NAME=VALUE");
        Single(app, "--play", args.playPath, "an action file");
        Single(app, "--record", args.recordPath, "an action file");
        app->add_flag("--dialog", args.dialog);
        app->add_flag("--defaults", args.defaults);
        AddMemoryLimit(app, args.memoryLimit);
        Single(app, "--module", args.module, "a path");
        app->add_flag("-q,--quiet", args.quiet);
    }

    void AddStars(CLI::App *app, StarsArguments &args) {
        app->add_option("IN", args.inputs);
        Single(app, "--format", args.format, "text, csv or json");
        Single(app, "--quantity", args.quantity, "a number from 0 to 100");
        Single(app, "--min-brightness", args.minBrightness, "a number from 0 to 1");
        app->add_flag("--fits-coordinates", args.fitsCoordinates);
        AddMemoryLimit(app, args.memoryLimit);
        Single(app, "--module", args.module, "a path");
    }

    void AddPreview(CLI::App *app, PreviewArguments &args) {
        app->add_option("IN", args.inputs);
        Single(app, "-o,--output", args.output, "a file name");
        Single(app, "--size", args.size, "WxH (3 to 16384 each)");
        Single(app, "--zoom", args.zoom, "a percentage from 0.3 to 3200");
        Single(app, "--center", args.center, "X,Y");
        Repeated(app, "--set", args.settings, "NAME=VALUE");
        app->add_flag("--effects-only", args.effectsOnly);
        app->add_flag("--window", args.window);
        app->add_flag("--timing", args.timing);
        app->add_flag("--stretch", args.stretch);
        Single(app, "--drawing-setting", args.drawingSetting, "1, 2, 3 or 4");
        AddMemoryLimit(app, args.memoryLimit);
        Single(app, "--module", args.module, "a path");
    }

    // The first parsed command in registration order; require_subcommand(0, 1) allows at most one.
    const CLI::App *ChosenCommand() {
        for (const auto &[app, command] : commands_) {
            if (!app->parsed()) continue;
            line_.command = command;
            return app;
        }
        return nullptr;
    }

    // "vexolite", "vexolite --version" or a word that is no command.
    int ReadWithoutCommand(int argc, bool &finished) {
        // Checked first, so --version wins over any stray word.
        if (version_) {
            std::printf("vexolite %s\n", VEXOLITE_VERSION);
            finished = true;
            return kExitOk;
        }
        const std::vector<std::string> words = root_.remaining();
        // Only the bare "vexolite" prints usage. "vexolite --" leaves no words either, but argc is
        // 2, so it is reported below as the unknown option "--".
        if (words.empty() && argc < 2) return std::printf("%s", RootHelpText()), kExitUsage;
        const std::string word = words.empty() ? "--" : words.front();
        // The same rule as in Read: a lone "-" counts as a command name here.
        if (word.size() > 1 && word[0] == '-') PrintError("unknown option " + word + " (see vexolite --help)");
        else PrintError("unknown command '" + word + "' (see vexolite --help)");
        return kExitUsage;
    }

    int TakeNamesAfterMark(const std::vector<std::string> &names, const std::string &commandName) {
        std::vector<std::string> *files = nullptr;
        // params and options take no file names, so `files` stays null for them.
        switch (line_.command) {
            case CommandName::kApply:
            case CommandName::kEdit: files = &line_.apply.inputs; break;
            case CommandName::kStars: files = &line_.stars.inputs; break;
            case CommandName::kPreview: files = &line_.preview.inputs; break;
            case CommandName::kInstallConfig: files = &line_.installConfig.versions; break;
            default: break;
        }
        // Checked before `files`, so a trailing "--" with nothing after it is accepted by every
        // command.
        if (names.empty()) return kExitOk;
        if (!files)
            return PrintError("unknown argument " + names.front() + " (see vexolite " + commandName + " --help)"),
                   kExitUsage;
        files->insert(files->end(), names.begin(), names.end());
        return kExitOk;
    }

    // The library's message, in our words where an option of the command read has no value.
    std::string ParseErrorMessage(const CLI::ParseError &failure) const {
        // A message is rewritten when it starts with the option's parser name and a colon, e.g.
        // "--output:" for -o,--output. The parsed() test keeps the right wording where two
        // commands share a name, as --format does in apply and stars.
        const std::string message = failure.what();
        for (const ValueOption &option : described_)
            if (option.command->parsed() && message.starts_with(option.option->get_name() + ":"))
                return option.shownName + " needs " + option.needs;
        return message;
    }

    CommandLine &line_;
    CLI::App root_{"", "vexolite"};
    bool version_ = false;
    // Registration order, used both by ChosenCommand and by List.
    std::vector<std::pair<CLI::App *, CommandName>> commands_;
    std::deque<ValueOption> described_;  // deques: the options keep pointers into them
    std::deque<SingleValue> singles_;
};

}  // namespace

// A fresh reader binds every option to this `line`, so values from an earlier call are never
// reused.
int ReadCommandLine(int argc, char **argv, CommandLine &line, bool &finished) {
    finished = false;
    CommandLineReader reader(line);
    return reader.Read(argc, argv, finished);
}

std::vector<CommandOptionNames> ListCommandOptions() {
    // Exists only so the options have targets to bind to.
    CommandLine line;
    return CommandLineReader(line).List();
}
