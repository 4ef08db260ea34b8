// The whole command line of vexolite: the program's name, a command and its arguments.
#pragma once

// Runs the command argv[1] and returns the exit code (cli_common.h). "--name=value" and "--"
// are taken in their GNU meaning for every command.
int RunCommandLine(int argc, char **argv);
