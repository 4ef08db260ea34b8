/*
 * Lets `vexolite apply` use "-" for its input or output by staging the data in one temporary
 * folder per object. TakeInput copies standard input into a file there and puts its path in place
 * of the "-". TakeOutput puts a path there, named with the --format extension, in place of the "-"
 * output. After the run, Deliver copies that file to standard output. The destructor removes the
 * folder and everything in it.
 */
#include "cli_standard_streams.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "files/image_files.h"

namespace fs = std::filesystem;

StandardStreamFiles::~StandardStreamFiles() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

// Makes the folder once; input and output share it. mkdtemp fills in the XXXXXX of the writable
// string in place.
bool StandardStreamFiles::MakeFolder() {
    if (!folder_.empty()) return true;
    std::string pattern = (fs::temp_directory_path() / "vexolite-stream-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    folder_ = pattern;
    return true;
}

int StandardStreamFiles::TakeInput(std::vector<std::string> &inputs) {
    int taken = 0;
    for (std::string &input : inputs) {
        if (input != "-") continue;
        // The check comes before any copying, so a second "-" fails even after the first has been
        // read.
        if (++taken > 1) return PrintError("standard input (-) can be read only once"), kExitUsage;
        if (isatty(STDIN_FILENO)) return PrintError("-: standard input is a terminal, not an image file"), kExitUsage;
        if (!MakeFolder()) return PrintError("cannot make a temporary folder for standard input"), kExitFailure;
        // An empty stream is refused here with a clear message; without it, inserting a stream
        // buffer that yields no characters sets failbit and would end in the vaguer error below.
        if (std::cin.peek() == std::char_traits<char>::eof())
            return PrintError("-: standard input is empty, not an image file"), kExitFailure;
        const std::string path = folder_ + "/standard-input";
        std::ofstream out(path, std::ios::binary);
        out << std::cin.rdbuf();
        if (!out.flush()) return PrintError("-: cannot keep standard input in a temporary file"), kExitFailure;
        input = path;
    }
    return kExitOk;
}

int StandardStreamFiles::TakeOutput(std::string &output, const std::string &format) {
    if (output != "-") return kExitOk;
    if (format.empty())
        return PrintError("-o - writes to standard output: --format names its format (tif, png, fits or jpg)"),
               kExitUsage;
    if (!MakeFolder()) return PrintError("cannot make a temporary folder for standard output"), kExitFailure;
    output_ = folder_ + "/standard-output." + format;
    // The format is checked by asking whether the file name built from it has a known image
    // extension: "png" gives ".../standard-output.png".
    if (!HasImageFileExtension(output_))
        return PrintError("--format needs tif, png, fits or jpg (got '" + format + "')"), kExitUsage;
    output = output_;
    return kExitOk;
}

// Success requires both the read of the temporary file and the write to standard output to stay
// good; a missing file makes `in` fail.
bool StandardStreamFiles::Deliver() const {
    std::ifstream in(output_, std::ios::binary);
    std::cout << in.rdbuf();
    std::cout.flush();
    if (in && std::cout) return true;
    PrintError("cannot write the result to standard output");
    return false;
}
