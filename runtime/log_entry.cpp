/*
 * Converts UTF-8 log text into UTF-16 entries and writes their bytes straight to a file
 * descriptor. Invalid sequences become U+FFFD.
 */
#include "runtime/log_entry.h"

#include <unistd.h>

#include <bit>
#include <cerrno>

static_assert(std::endian::native == std::endian::little,
              "log entries are written as the UTF-16LE bytes they hold in memory");

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point starting at utf8[*position]; advances *position past it.
char32_t DecodeOne(std::string_view utf8, size_t *position) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const unsigned char lead = byte(*position);
    size_t length;
    char32_t point;
    if (lead < 0x80) {
        ++*position;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or any byte from 0xF8 up cannot start a sequence.
        ++*position;
        return kReplacement;
    }
    if (*position + length > utf8.size()) {
        // A truncated or broken sequence skips only its lead byte, so the bytes after it are
        // decoded again on their own.
        ++*position;
        return kReplacement;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(*position + i);
        if ((next & 0xC0) != 0x80) {
            ++*position;
            return kReplacement;
        }
        point = (point << 6) | (next & 0x3F);
    }
    *position += length;
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // A fully decoded sequence consumes all its bytes even when it is rejected: C0 80 gives 0,
    // which is below 0x80, and becomes one U+FFFD.
    const bool overlong = point < kSmallest[length];
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    // F4 90 80 80 decodes to 0x110000, which is past the last code point.
    return overlong || surrogate || point > 0x10FFFF ? kReplacement : point;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string text;
    // Each UTF-8 byte yields at most one UTF-16 unit (a four-byte sequence gives two), so this
    // reserve is enough.
    text.reserve(utf8.size());
    size_t position = 0;
    while (position < utf8.size()) {
        const char32_t point = DecodeOne(utf8, &position);
        if (point < 0x10000) {
            text.push_back(char16_t(point));
        } else {
            // Example: U+1F600 minus 0x10000 is 0xF600. Its top ten bits, 0x3D, give 0xD83D, and
            // its low ten bits, 0x200, give 0xDE00.
            text.push_back(char16_t(0xD800 + ((point - 0x10000) >> 10)));
            text.push_back(char16_t(0xDC00 + ((point - 0x10000) & 0x3FF)));
        }
    }
    return text;
}

std::unique_ptr<LogEntry> MakeLogEntry(uint32_t severity, std::string_view utf8) {
    auto entry = std::make_unique<LogEntry>();
    entry->severity = severity;
    entry->text = Utf8ToUtf16(utf8);
    // This counts bytes, two per UTF-16 unit, not characters.
    entry->byteLength = entry->text.size() * sizeof(char16_t);
    return entry;
}

std::unique_ptr<LogEntry> MakeByteOrderMarkEntry() {
    auto entry = std::make_unique<LogEntry>();
    entry->text.assign(1, char16_t(0xFEFF));
    entry->byteLength = sizeof(char16_t);
    return entry;
}

bool WriteLogEntry(int fd, const LogEntry &entry) {
    const char *bytes = reinterpret_cast<const char *>(entry.text.data());
    uint64_t done = 0;
    while (done < entry.byteLength) {
        const ssize_t written = write(fd, bytes + done, entry.byteLength - done);
        // Interrupted writes are retried, and partial writes continue from where they stopped. A
        // write of zero bytes or an error ends with false.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += uint64_t(written);
    }
    return true;
}
