// The one rule every command that writes a file follows: a file it writes never replaces a file
// it reads (an input, the mask) nor another file it writes, whatever names reach them (links,
// "..", hard links); checked before anything is read, with one message and exit code 2.
#pragma once

#include <string>
#include <vector>

// Whether two names reach the same file: the same device and inode when both exist, else the
// same place once links and "..", "." are resolved (a result that does not exist yet).
bool SameFile(const std::string &a, const std::string &b);

// A file the command reads or has already claimed for writing, and how the message calls it.
struct GuardedFile {
    std::string path;
    std::string role;  // "the input", "the mask", "a result", "the preview" ...
};

// The files of one command: what it reads, then each file it will write as it is claimed.
class OutputGuard {
public:
    void Reads(const std::string &path, const std::string &role) { guarded_.push_back({path, role}); }
    // kExitOk and `output` guarded from now on, or kExitUsage after printing
    // "<named>: <what> would replace <role>; choose another <remedy>".
    int Claim(const std::string &output, const std::string &what, const std::string &named,
              const std::string &role, const std::string &remedy = "name");

private:
    std::vector<GuardedFile> guarded_;
};
