// The GNU forms of a command line, brought to the one form the commands read: "--name=value"
// becomes "--name" "value", and after "--" every word is a name, never an option.
#pragma once

#include <string>
#include <vector>

// The words of argv (program and command first) in that form. A word after "--" that begins
// with '-' is given as "./WORD": the same file, and no longer an option.
std::vector<std::string> StandardArgumentForms(int argc, char **argv);
