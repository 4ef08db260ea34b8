/*
 * Finds the filter module's file and turns any text into one printable line for messages on
 * stderr. LocateFilterModule goes from the program's own folder to the module file. PrintError
 * sends every message through PrintableText, so a message with a newline or an escape in it still
 * prints as a single line.
 */
#include "cli_common.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The folder of the running program: the target of /proc/self/exe when it can be read, else argv0
// made absolute against the current folder. A bare name such as "vexolite" then resolves to the
// current folder.
fs::path ProgramFolder(const char *argv0) {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) self = fs::absolute(argv0, error);
    return self.parent_path();
}

}  // namespace

std::string LocateFilterModule(const std::string &requested, const char *argv0) {
    if (!requested.empty()) return requested;
    const fs::path folder = ProgramFolder(argv0);
    // The two places are tried in this order. When neither exists, the first is returned anyway,
    // so the load error that follows names the file beside the program.
    for (const fs::path &candidate : {folder / "VexolitePro3.so",
                                      folder / ".." / "lib" / "vexolite" / "VexolitePro3.so"}) {
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate.lexically_normal().string();
    }
    return (folder / "VexolitePro3.so").string();
}

std::string PrintableText(const std::string &text) {
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Each other control byte becomes four characters, e.g. 0x07 shows as \x07. Bytes 0x80 and
        // above pass unchanged, so UTF-8 names stay readable.
        if (byte == '\n') shown += "\\n";
        else if (byte == '\t') shown += "\\t";
        else if (byte < 0x20 || byte == 0x7f) shown += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
        else shown += c;
    }
    return shown;
}

void PrintError(const std::string &message) {
    std::fprintf(stderr, "vexolite: %s\n", PrintableText(message).c_str());
}
