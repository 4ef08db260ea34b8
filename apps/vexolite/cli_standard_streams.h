// Standard input and output as image files of `vexolite apply`: "-" as IN is read into a
// temporary file (its format then comes from its first bytes, as for any input), and "-" as OUT
// is written as a temporary file in the format --format names and copied to standard output
// once it is complete, so a failed run writes nothing there.
#pragma once

#include <string>
#include <vector>

class StandardStreamFiles {
public:
    StandardStreamFiles() = default;
    StandardStreamFiles(const StandardStreamFiles &) = delete;
    StandardStreamFiles &operator=(const StandardStreamFiles &) = delete;
    ~StandardStreamFiles();  // removes the temporaries

    // Replaces a "-" among the inputs by a temporary file holding standard input. kExitOk, or an
    // exit code after printing why (more than one "-", standard input a terminal, no room).
    int TakeInput(std::vector<std::string> &inputs);
    // Replaces "-" as the output by a temporary file of the format `format` names (an extension
    // such as tif or fits). kExitOk, or kExitUsage after printing why.
    int TakeOutput(std::string &output, const std::string &format);
    bool writesStandardOutput() const { return !output_.empty(); }
    // Copies the finished result to standard output; false after printing why.
    bool Deliver() const;

private:
    bool MakeFolder();

    std::string folder_;
    std::string output_;
};
