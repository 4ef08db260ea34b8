// The subcommands of vexolite; each takes its arguments as the command line gave them.
#pragma once

#include "cli_arguments.h"

// kEdit: the dialog opens on the image, and without -o the result goes beside it.
enum class ApplyMode { kApply, kEdit };

int RunApply(const ApplyArguments &given, const char *argv0, ApplyMode mode = ApplyMode::kApply);
int RunParams(const ParamsArguments &given, const char *argv0);
int RunInstallConfig(const InstallConfigArguments &given, const char *argv0);
int RunStars(const StarsArguments &given, const char *argv0);
int RunPreview(const PreviewArguments &given, const char *argv0);
int RunConfigureOptions(const OptionsArguments &given, const char *argv0);

// Each command's --help.
const char *ApplyHelpText();
const char *EditHelpText();
const char *ParamsHelpText();
const char *InstallConfigHelpText();
const char *StarsHelpText();
const char *PreviewHelpText();
const char *OptionsHelpText();
