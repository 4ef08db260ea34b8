// The subcommands of vexolite; each takes the arguments after its name.
#pragma once

// kEdit: the dialog opens on the image, and without -o the result goes beside it.
enum class ApplyMode { kApply, kEdit };

int RunApply(int argc, char **argv, const char *argv0, ApplyMode mode = ApplyMode::kApply);
int RunParams(int argc, char **argv, const char *argv0);
int RunInstallConfig(int argc, char **argv, const char *argv0);
int RunStars(int argc, char **argv, const char *argv0);
int RunPreview(int argc, char **argv, const char *argv0);
int RunConfigureOptions(int argc, char **argv, const char *argv0);
