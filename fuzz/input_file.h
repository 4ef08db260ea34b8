// The fuzzer's bytes as a file that readers taking a path can open: an anonymous memory file,
// reached through /proc, so that no run touches the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class InputFile {
public:
    InputFile(const uint8_t *data, size_t size) {
        fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) return;
        for (size_t done = 0; done < size;) {
            const ssize_t wrote = write(fd_, data + done, size - done);
            if (wrote <= 0) break;
            done += size_t(wrote);
        }
        lseek(fd_, 0, SEEK_SET);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~InputFile() {
        if (fd_ >= 0) close(fd_);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    // Empty when the memory file could not be made.
    const std::string &path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};
