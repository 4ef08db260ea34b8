/*
 * Builds inputs and observers that tests need without a host: pattern-filled documents from a
 * seeded xorshift generator, ICC profile bytes from Little CMS, hand-laid TIFF bytes, and a shell
 * runner that captures output and exit code. ReportRecorder registers itself as both log observer
 * and message sink for as long as it lives. It keeps what arrives behind one mutex, so its queries
 * may run while other threads still report. PrepareImageState sets up the result cell, buffer
 * accounting and gamma tables that image code otherwise expects a host to have prepared.
 */
#include "test_support.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <lcms2.h>
#include <tiffio.h>

#include "image/gamma_tables.h"
#include "image/tracked_buffer.h"
#include "runtime/log_observer.h"
#include "runtime/message_sink.h"
#include "runtime/run_status.h"

namespace testing_support {

hostkit::Document PatternDocument(int16_t mode, int32_t width, int32_t height, bool transparency,
                                  bool selection, uint32_t seed) {
    hostkit::Document doc = hostkit::MakeDocument(mode, width, height, transparency);
    // Seed 0 still starts at state 1: xorshift maps a zero state to zero forever, so the +1 keeps
    // that seed's sequence moving.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    // Three xorshift steps per draw; the same seed always yields the same pixels and selection,
    // which keeps tests repeatable.
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // The buffer is walked per sample, not per pixel, so transparency planes receive values like
    // any colour plane.
    const size_t samples = doc.pixels.size() / size_t(doc.bytesPerSample);
    for (size_t i = 0; i < samples; ++i) {
        uint8_t *at = doc.pixels.data() + i * size_t(doc.bytesPerSample);
        // One- and two-byte samples take the low 8 or 16 bits and so cover their whole range;
        // four-byte samples are floats from 0 to 1 inclusive, e.g. a draw of 500000 modulo 1000001
        // gives 0.5.
        if (doc.bytesPerSample == 1) {
            *at = uint8_t(next());
        } else if (doc.bytesPerSample == 2) {
            uint16_t v = uint16_t(next());
            std::memcpy(at, &v, 2);
        } else {
            float v = float(next() % 1000001) / 1000000.0f;
            std::memcpy(at, &v, 4);
        }
    }
    if (selection) {
        // One mask byte per pixel, drawn after the pixels from the same stream, so the mask
        // depends on the document's size and depth as well as the seed.
        doc.selection.resize(size_t(width) * size_t(height));
        for (auto &m : doc.selection) m = uint8_t(next());
    }
    return doc;
}

std::vector<uint8_t> TestProfile(bool gray) {
    cmsHPROFILE profile = nullptr;
    if (gray) {
        // The curve is released right after the profile is built, since the profile holds its own
        // copy.
        cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
        profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
    } else {
        profile = cmsCreate_sRGBProfile();
    }
    return ProfileBytes(profile);
}

// Takes ownership of the handle and closes it, so callers must not use it afterwards; the first
// save with a null buffer only reports the size, the second fills a vector of exactly that size.
std::vector<uint8_t> ProfileBytes(void *profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

ReportRecorder::ReportRecorder() {
    // Both callbacks are static functions that receive this recorder as context; the destructor
    // clears them so no report reaches a destroyed recorder.
    SetLogObserver(&ReportRecorder::OnLine, this);
    SetMessageSink(&ReportRecorder::OnMessage, this);
}

ReportRecorder::~ReportRecorder() {
    SetLogObserver(nullptr, nullptr);
    SetMessageSink(nullptr, nullptr);
}

void ReportRecorder::OnLine(void *self, std::string_view line) {
    auto *recorder = static_cast<ReportRecorder *>(self);
    // Reports may come from other threads, hence the lock around every access to the two vectors.
    std::lock_guard lock(recorder->mutex_);
    recorder->lines_.emplace_back(line);
}

void ReportRecorder::OnMessage(void *self, const char *title, const char *text, uint32_t) {
    auto *recorder = static_cast<ReportRecorder *>(self);
    std::lock_guard lock(recorder->mutex_);
    // A null title becomes empty, giving ": text"; the flags are ignored.
    recorder->messages_.push_back(std::string(title ? title : "") + ": " + text);
}

bool ReportRecorder::LogContains(const std::string &text) const {
    std::lock_guard lock(mutex_);
    for (const auto &line : lines_)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

bool ReportRecorder::MessageContains(const std::string &text) const {
    std::lock_guard lock(mutex_);
    for (const auto &message : messages_)
        if (message.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> ReportRecorder::messages() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can iterate while reports keep arriving.
    return messages_;
}

CommandResult RunCommand(const std::string &command) {
    // Exit code -1 with empty output stands for a command that could not be started.
    CommandResult result{-1, {}};
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), int(buffer.size()), pipe)) result.output += buffer.data();
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void PrepareImageState() {
    // Selects the module's own result cell first, so SetResult(0) clears that cell.
    UseModuleResultCell();
    SetResult(0);
    InitializeBufferUsage();
    InitializeGammaTables();
}

void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    // The temporary stream truncates an existing file and closes at the end of the statement; a
    // path that cannot be opened leaves nothing written and reports nothing.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

void WriteGrayTiffCutInsideThePixels(const std::filesystem::path &path, uint32_t side, uint32_t bytesKept) {
    // Little-endian header ("II", 42), first directory at offset 8, then the count of 9 entries.
    std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
    // Each entry is tag, type, a count of 1 and a 4-byte value; short values sit in the low bytes,
    // where a little-endian reader looks.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        const uint8_t fields[12] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), 0, 1, 0, 0, 0,
                                    uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        bytes.insert(bytes.end(), fields, fields + 12);
    };
    // Entries go in ascending tag order, as a TIFF directory requires.
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, side);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, side);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    // Pixels start right after the directory: 8-byte header plus 2-byte count = 10, nine 12-byte
    // entries = 108, plus the 4-byte next-directory offset, giving 122.
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, 10 + 9 * 12 + 4);
    entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, side);
    // The directory promises side*side bytes but only bytesKept follow, e.g. side 16 and bytesKept
    // 100 give a 222-byte file promising 256 pixel bytes.
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, side * side);
    bytes.insert(bytes.end(), 4, 0);  // no further directory
    // Every kept pixel byte has the value 7.
    bytes.insert(bytes.end(), bytesKept, 7);
    WriteBytes(path, bytes);
}

}  // namespace testing_support
