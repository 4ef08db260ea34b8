// The host state's configuration file: a small text file, one record a line.
//
//   vexolite-host-state 1
//   registry <registry key>
//   data <four-character code as 8 hex digits> <bytes as hex>
//   item <key> <type> <unit> <integer> <number>      (the last descriptor, in order)
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "hostkit/host_session.h"

namespace hostkit {
namespace {

constexpr const char *kHeader = "vexolite-host-state 1";

std::string Hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool FromHex(const std::string &text, std::vector<uint8_t> &bytes) {
    if (text.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
        bytes.push_back(uint8_t(value));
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
    std::ifstream in(path);
    if (!in) return true;  // nothing kept yet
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
    // Written beside the file and renamed, so that a failed write keeps the old one.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace hostkit
