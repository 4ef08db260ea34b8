// The command line of vexolite as words: which command, and each option's value as given. The
// words are read by the argument-parsing library in one place (cli_arguments.cpp); the commands
// then check the values they take (ranges, files) with messages of their own.
#pragma once

#include <string>
#include <vector>

#include "cli_options.h"

struct ApplyArguments {
    std::vector<std::string> inputs;
    std::string output;
    SelectionOptions selection;
    std::string rectText;    // --rect as given, read into selection.rect by the command
    std::string module;
    std::string playPath;    // --play: the action to replay
    std::string recordPath;  // --record: where to save the settings the filter used
    bool quiet = false;
    bool dialog = false;      // --dialog: the filter's dialog opens on each image
    bool defaults = false;    // --defaults: Default Settings, not the last-used ones, under --set
    std::string memoryLimit;  // --memory-limit's text
    std::string format;       // --format: the format of -o - (standard output)
    std::vector<std::string> settings;  // every --set NAME=VALUE, in order
};

struct StarsArguments {
    std::vector<std::string> inputs;
    std::string module;
    std::string format;             // text, csv or json; empty: text
    std::string quantity;           // --quantity as given; empty: every entry
    std::string minBrightness;      // --min-brightness as given
    bool fitsCoordinates = false;   // x, y as FITS pixels (1-based, first stored row 1)
    std::string memoryLimit;
};

struct PreviewArguments {
    std::vector<std::string> inputs;
    std::string output, module;
    std::string size, zoom, center, drawingSetting;  // as given; empty: the defaults
    bool effectsOnly = false;
    bool window = false;
    bool timing = false;
    bool stretch = false;
    std::string memoryLimit;
    std::vector<std::string> settings;
};

struct ParamsArguments {
    std::string format;  // text, csv or json; empty: text
    std::string module;
};

struct InstallConfigArguments {
    std::vector<std::string> versions;
    std::string module;
};

struct OptionsArguments {
    std::string module;
};

enum class CommandName { kNone, kApply, kEdit, kParams, kStars, kPreview, kInstallConfig, kOptions };

struct CommandLine {
    CommandName command = CommandName::kNone;
    ApplyArguments apply;  // apply and edit
    StarsArguments stars;
    PreviewArguments preview;
    ParamsArguments params;
    InstallConfigArguments installConfig;
    OptionsArguments options;
};

// The words of argv read into `line`. kExitOk with a command to run; kExitUsage after printing
// why the words do not form one; `finished` when the words asked for help or the version, which
// is printed (exit code 0).
int ReadCommandLine(int argc, char **argv, CommandLine &line, bool &finished);

// Every command with the names of its options ("-o", "--output", ...), as the parser knows them;
// the root's options come first under the name "vexolite". For checks such as the completion
// scripts being in step.
struct CommandOptionNames {
    std::string command;
    std::vector<std::string> options;
};
std::vector<CommandOptionNames> ListCommandOptions();
