// The host state's configuration file: a small text file, one record a line.
//
//   vexolite-host-state 1
//   registry <registry key>
//   data <four-character code as 8 hex digits> <bytes as hex>
//   item <key> <type> <unit> <integer> <number>      (the last descriptor, in order)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "hostkit/host_session.h"

namespace hostkit {
namespace {

constexpr const char *kHeader = "vexolite-host-state 1";
// Far beyond what a host keeps (a few hundred bytes a filter).
constexpr size_t kMaxStateBytes = 1 << 20;

std::string Hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pass over the text: a long line costs its length, not its length squared.
bool FromHex(const std::string &text, std::vector<uint8_t> &bytes) {
    if (text.size() % 2) return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

// The whole file when it is a regular file of at most kMaxStateBytes; false with `error`
// otherwise (a state linked to a device or grown by mistake is not read whole), `missing` when
// there is no file.
bool ReadStateText(const std::string &path, std::string &text, bool &missing, std::string &error) {
    missing = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = path + ": cannot read the host state file: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!read) error = path + ": not a host state file: it is not a regular file";
    char buffer[65536];
    while (read) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) read = false, error = path + ": cannot read the host state file: " + std::strerror(errno);
            break;
        }
        text.append(buffer, size_t(got));
        if (text.size() > kMaxStateBytes) {
            read = false;
            error = path + ": not a host state file: it is larger than " + std::to_string(kMaxStateBytes) + " bytes";
        }
    }
    close(fd);
    return read;
}

// Writes `text` to a fresh temporary beside `path` and renames it over `path`: parallel runs
// each write their own temporary, and a failed write keeps the old file.
bool ReplaceStateFile(const std::string &path, const std::string &text, std::string &error) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temporary = (slash == std::string::npos ? "" : folder) + ".vexolite-host-state.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a temporary file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    bool written = fchmod(fd, 0644) == 0;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) written = false;
        else done += size_t(put);
    }
    written = written && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool ParseLines(std::istream &in, HostState &into) {
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return false;
    HostState::RegistryEntry *entry = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "registry") {
            std::string key;
            std::getline(words >> std::ws, key);
            if (key.empty()) return false;
            entry = &into.registry[key];
            entry->persistent = true;
        } else if (kind == "data") {
            uint32_t code = 0;
            std::string hex;
            std::vector<uint8_t> bytes;
            if (!entry || !(words >> std::hex >> code >> hex) || !FromHex(hex, bytes)) return false;
            entry->values[code] = std::move(bytes);
        } else if (kind == "item") {
            DescriptorItem item;
            std::string number;
            if (!(words >> std::hex >> item.key >> item.type >> item.unit >> std::dec >> item.integer >> number))
                return false;
            char *end = nullptr;
            item.number = std::strtod(number.c_str(), &end);
            if (*end) return false;
            into.lastDescriptor.push_back(item);
        } else if (!kind.empty()) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool HostState::LoadFromFile(const std::string &path, std::string &error) {
    std::string text;
    bool missing = false;
    if (!ReadStateText(path, text, missing, error)) {
        if (missing) error.clear();  // nothing kept yet
        return missing;
    }
    std::istringstream in(text);
    HostState loaded;
    if (!ParseLines(in, loaded)) {
        error = path + ": not a host state file of this version";
        return false;
    }
    for (auto &[key, entry] : loaded.registry) registry[key] = std::move(entry);
    lastDescriptor = std::move(loaded.lastDescriptor);
    return true;
}

bool HostState::SaveToFile(const std::string &path, std::string &error) const {
    std::ostringstream out;
    out << kHeader << '\n';
    for (const auto &[key, entry] : registry) {
        if (!entry.persistent) continue;
        out << "registry " << key << '\n';
        for (const auto &[code, bytes] : entry.values)
            out << "data " << std::hex << code << std::dec << ' ' << Hex(bytes) << '\n';
    }
    for (const DescriptorItem &item : lastDescriptor) {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", item.number);
        out << "item " << std::hex << item.key << ' ' << item.type << ' ' << item.unit << std::dec
            << ' ' << item.integer << ' ' << number << '\n';
    }
    return ReplaceStateFile(path, out.str(), error);
}

}  // namespace hostkit
