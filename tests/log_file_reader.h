// Reading a debug log file back in tests: its UTF-16LE units, and the same as narrow text
// (characters above 0x7F become '?').
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

inline std::u16string ReadUtf16File(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return units;
}

// The text after the byte-order mark; empty when the file does not begin with one.
inline std::string ReadLogText(const std::string &path) {
    const std::u16string units = ReadUtf16File(path);
    if (units.empty() || units[0] != 0xFEFF) return {};
    std::string text;
    for (size_t i = 1; i < units.size(); ++i) text.push_back(units[i] < 0x80 ? char(units[i]) : '?');
    return text;
}

}  // namespace testing_support
