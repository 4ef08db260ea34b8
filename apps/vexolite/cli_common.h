// Shared pieces of the vexolite subcommands.
#pragma once

#include <string>

// Exit codes (listed in the manual page).
enum ExitCode {
    kExitOk = 0,
    kExitFailure = 1,      // the filter or a file failed
    kExitUsage = 2,        // wrong arguments
    kExitNoModule = 3,     // the filter module could not be loaded
    kExitCancelled = 4,    // the user cancelled
    kExitBadSettings = 5,  // a setting name or value, or an action file, is not valid
};

// The filter module: --module when given, else beside the program, else the install prefix.
std::string LocateFilterModule(const std::string &requested, const char *argv0);

// The text with control characters written as escapes (\n, \t, \x1b):
// a file name with a newline or a terminal escape in it shows as one harmless line.
std::string PrintableText(const std::string &text);
// One line on stderr: "vexolite: message", made printable.
void PrintError(const std::string &message);
