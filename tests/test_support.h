// Helpers shared by the tests: deterministic documents and a recorder of log lines and messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "hostkit/host_document.h"

namespace testing_support {

// A document of the mode filled with deterministic values over the full sample range
// (floats in 0..1 unless allowNegative).
hostkit::Document PatternDocument(int16_t mode, int32_t width, int32_t height, bool transparency,
                                  bool selection, uint32_t seed = 1);

// A real ICC profile's bytes: sRGB, or a gray profile with gamma 2.2.
std::vector<uint8_t> TestProfile(bool gray);
// The bytes of a Little CMS profile, which it closes (an opaque handle, so no lcms2.h here).
std::vector<uint8_t> ProfileBytes(void *profile);

// What a shell command printed on its standard output, and how it ended (-1: not normally).
struct CommandResult {
    int exitCode;
    std::string output;
};
// Runs a shell command (append " 2>&1" to collect its standard error too).
CommandResult RunCommand(const std::string &command);

// Writes the bytes to a file, replacing it.
void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);

// A side x side 8-bit gray TIFF with its directory before the pixels but only the first
// bytesKept of its pixel bytes: its header reads, its pixels are cut off. (libtiff writes the
// directory after the pixels, so a cut file of its own loses the directory instead.)
void WriteGrayTiffCutInsideThePixels(const std::filesystem::path &path, uint32_t side, uint32_t bytesKept);

// What image and analysis code need without a host: the module's result cell, cleared, the
// buffer accounting and the gamma tables (a fixture's TearDown releases them with
// ReleaseGammaTables).
void PrepareImageState();

// Records log lines and user messages while it lives.
class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    bool LogContains(const std::string &text) const;
    bool MessageContains(const std::string &text) const;
    std::vector<std::string> messages() const;

private:
    static void OnLine(void *self, std::string_view line);
    static void OnMessage(void *self, const char *title, const char *text, uint32_t flags);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> messages_;
};

}  // namespace testing_support
