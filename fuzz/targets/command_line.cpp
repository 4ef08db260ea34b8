// The whole command line of every vexolite command: argument forms, option values and their
// ranges, the output-safety and memory-budget checks, up to the loading of the filter module,
// which is never there, so no command reads an image or runs the filter. The input's first byte
// picks the command; the rest are its words, one a line. Every run happens in a scratch folder
// of its own, emptied before each input; absolute names and ".." are taken out of the words, so
// that no file outside it is written.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_dispatch.h"

namespace fs = std::filesystem;

namespace {

// Appended commands keep the seeds' first bytes pointing at the commands they were written for.
const char *const kCommands[] = {"apply",     "edit",       "preview", "stars",   "params",
                                 "--help",    "--version",  "frobnicate", "options", "install-config"};

struct Scratch {
    std::string folder;
    int returnTo = -1;  // the folder the fuzzer works in, to return to after each input
    ~Scratch() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

Scratch MakeScratch() {
    Scratch scratch;
    std::string pattern = (fs::temp_directory_path() / "vexolite-fuzz-cli-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    scratch.folder = pattern;
    scratch.returnTo = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The settings file and the user folders go into the scratch folder too.
    setenv("HOME", scratch.folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch.folder + "/config").c_str(), 1);
    unsetenv("VEXOLITE_MEMORY_LIMIT");
    unsetenv("DISPLAY");
    // An input "-" reads standard input: it is empty, never the fuzzer's terminal or a pipe
    // that stays open.
    if (!std::freopen("/dev/null", "r", stdin)) abort();
    return scratch;
}

// A word that names nothing outside the current folder.
std::string Confined(std::string word) {
    for (size_t at; (at = word.find("..")) != std::string::npos;) word.replace(at, 2, "__");
    if (!word.empty() && word[0] == '/') word[0] = '_';
    if (word.starts_with("--") && word.find("=/") != std::string::npos) word[word.find("=/") + 1] = '_';
    return word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Scratch scratch = MakeScratch();
    if (size == 0) return 0;
    std::vector<std::string> words = {"vexolite", kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])],
                                      "--module", scratch.folder + "/no-module.so"};
    std::string word;
    for (size_t i = 1; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            words.push_back(Confined(word));
            word.clear();
        } else if (data[i] != '\0') {
            word += char(data[i]);
        }
    }
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(scratch.folder, ignored)) fs::remove_all(entry.path(), ignored);
    if (chdir(scratch.folder.c_str()) != 0) abort();
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    RunCommandLine(int(words.size()), argv.data());
    if (fchdir(scratch.returnTo) != 0) abort();
    return 0;
}
