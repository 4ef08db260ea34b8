// The subcommands of vexolite; each takes the arguments after its name.
#pragma once

int RunApply(int argc, char **argv, const char *argv0);
int RunParams(int argc, char **argv, const char *argv0);
int RunInstallConfig(int argc, char **argv, const char *argv0);
int RunStars(int argc, char **argv, const char *argv0);
int RunPreview(int argc, char **argv, const char *argv0);
int RunConfigureOptions(int argc, char **argv, const char *argv0);
