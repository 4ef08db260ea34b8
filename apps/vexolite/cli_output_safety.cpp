/*
 * Decides whether two names reach one file, and keeps the list of files read and outputs already
 * claimed that each new output is checked against. This way a command's output never lands on one
 * of its inputs or on another of its outputs.
 */
#include "cli_output_safety.h"

#include <filesystem>

#include "cli_common.h"

namespace fs = std::filesystem;

bool SameFile(const std::string &a, const std::string &b) {
    std::error_code error;
    // equivalent() compares device and inode after following links: a symbolic or hard link to
    // the input is the input.
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    // When either name does not exist yet, both are made absolute and resolved as far as they
    // exist. Any error from this counts as different files.
    const fs::path first = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error) return false;
    const fs::path second = fs::weakly_canonical(fs::absolute(b, error), error);
    return !error && first == second;
}

int OutputGuard::Claim(const std::string &output, const std::string &what, const std::string &named,
                       const std::string &role, const std::string &remedy) {
    for (const GuardedFile &file : guarded_)
        if (SameFile(output, file.path))
            return PrintError(named + ": " + what + " would replace " + file.role + "; choose another " + remedy),
                   kExitUsage;
    // Only an output that passed every check is added, so later claims are checked against it as
    // well.
    guarded_.push_back({output, role});
    return kExitOk;
}
