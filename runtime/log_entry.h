// One line of the debug log as it waits in the queue: UTF-16 text with its byte length and
// severity, and the helpers that make and write entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct LogEntry {
    uint64_t byteLength = 0;  // of the text
    uint32_t severity = 2;    // 2, or 0 for Event Monitor lines
    std::u16string text;      // written as UTF-16LE
};

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// An entry for the text as it is (no line feed added).
std::unique_ptr<LogEntry> MakeLogEntry(uint32_t severity, std::string_view utf8);
std::unique_ptr<LogEntry> MakeByteOrderMarkEntry();

// Writes the entry's text to the file; false when the file took less than all of it.
bool WriteLogEntry(int fd, const LogEntry &entry);
