#include "files/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <cstdio>
#include <fstream>
#include <limits>

namespace vexolite_files {

namespace {

// Peak resident memory of `vexolite apply` grows by 7 (8-bit gray) to 43 (float RGB) bytes a
// pixel (bench/RESULTS.md); the estimate stays a little above every measured slope. Beyond
// that the process, its libraries and the effect shapes took about 35 MB at Default Settings
// and 100 MB at Quantity 100 / Length 100 on a 12 MP star field.
constexpr uint64_t kEffectsBytesPerPixel = 4;
constexpr uint64_t kFixedBytes = uint64_t(128) << 20;

constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();

// A "Key:   N kB" line of /proc/meminfo in bytes.
uint64_t MemInfoBytes(const char *key) {
    std::ifstream in("/proc/meminfo");
    std::string name;
    uint64_t kilobytes = 0;
    std::string unit;
    while (in >> name >> kilobytes) {
        std::getline(in, unit);
        if (name == key) return kilobytes * 1024;
    }
    return kUnknown;
}

// A control-group file holding one number (or "max" for none).
uint64_t CgroupBytes(const char *path) {
    std::ifstream in(path);
    uint64_t value = 0;
    return in >> value ? value : kUnknown;
}

}  // namespace

std::string MemoryFigure(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(uint64_t(1) << 30));
    return text;
}

bool ParseMemorySize(const std::string &text, uint64_t &bytes) {
    // strtod would take blanks, hexadecimal and "inf": the text is checked character by character.
    size_t digits = 0;
    while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
        ++digits;
    if (digits == 0 || std::count(text.begin(), text.begin() + long(digits), '.') > 1) return false;
    std::string unit = text.substr(digits);
    for (char &c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char *, int> kUnits[] = {{"", 0}, {"b", 0}, {"k", 10}, {"kb", 10}, {"kib", 10},
                                                          {"m", 20}, {"mb", 20}, {"mib", 20}, {"g", 30}, {"gb", 30},
                                                          {"gib", 30}, {"t", 40}, {"tb", 40}, {"tib", 40}};
    const auto unitAt = std::find_if(std::begin(kUnits), std::end(kUnits),
                                     [&](const auto &entry) { return unit == entry.first; });
    if (unitAt == std::end(kUnits)) return false;
    const double value = std::strtod(text.substr(0, digits).c_str(), nullptr) * std::ldexp(1.0, unitAt->second);
    // Above 2^62 bytes no machine has: refused rather than wrapped.
    if (!(value >= 1.0) || value > std::ldexp(1.0, 62)) return false;
    bytes = uint64_t(value);
    return true;
}

bool ResolveMemoryBudget(const std::string &optionText, MemoryBudget &budget, std::string &error) {
    budget = MemoryBudget{AvailableMemoryBytes(), false};
    const char *variable = std::getenv(kMemoryLimitVariable);
    const bool fromOption = !optionText.empty();
    const std::string text = fromOption ? optionText : variable ? variable : "";
    if (text.empty()) return true;
    uint64_t limit = 0;
    if (!ParseMemorySize(text, limit)) {
        error = (fromOption ? std::string("--memory-limit") : std::string(kMemoryLimitVariable)) +
                " needs a size such as 512M or 4G (bytes, or K, M, G, T; above 0), not '" + text + "'";
        return false;
    }
    // A limit above what the machine has does not make more of it.
    if (limit < budget.bytes) budget = MemoryBudget{limit, true};
    return true;
}

std::string DescribeBudget(const MemoryBudget &budget) {
    return budget.limited ? "the memory limit is " + MemoryFigure(budget.bytes)
                          : MemoryFigure(budget.bytes) + " are available";
}

uint64_t EstimatedFilterBytes(uint64_t width, uint64_t height, int colorPlanes, bool transparency,
                              int bytesPerSample) {
    const uint64_t sample = uint64_t(bytesPerSample);
    const uint64_t document = (uint64_t(colorPlanes) + (transparency ? 1 : 0)) * sample;
    const uint64_t filterCopy = 4 * sample;
    const uint64_t analysis = bytesPerSample == 4 ? 4 * uint64_t(colorPlanes) : 0;  // 8/16-bit: read in place
    const uint64_t perPixel = document + filterCopy + analysis + kEffectsBytesPerPixel;
    if (width != 0 && height > kUnknown / width) return kUnknown;
    const uint64_t pixels = width * height;
    if (pixels != 0 && perPixel > (kUnknown - kFixedBytes) / pixels) return kUnknown;
    return pixels * perPixel + kFixedBytes;
}

uint64_t AvailableMemoryBytes() {
    uint64_t available = MemInfoBytes("MemAvailable:");
    if (available == kUnknown) {
        const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0) available = uint64_t(pages) * uint64_t(pageSize);
    }
    // In a container the group's limit strikes first.
    const uint64_t limit = CgroupBytes("/sys/fs/cgroup/memory.max");
    const uint64_t used = CgroupBytes("/sys/fs/cgroup/memory.current");
    if (limit != kUnknown && used != kUnknown) available = std::min(available, limit > used ? limit - used : 0);
    return available;
}

bool FitsMemoryBudget(uint64_t width, uint64_t height, int colorPlanes, bool transparency, int bytesPerSample,
                      uint64_t available, std::string &reason, bool limited) {
    const uint64_t needed = EstimatedFilterBytes(width, height, colorPlanes, transparency, bytesPerSample);
    if (needed <= available) return true;
    reason = "not enough memory to filter the image: " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels need about " + MemoryFigure(needed) + ", and " +
             DescribeBudget(MemoryBudget{available, limited});
    return false;
}

}  // namespace vexolite_files
