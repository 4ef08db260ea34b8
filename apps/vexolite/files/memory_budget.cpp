#include "files/memory_budget.h"

#include <unistd.h>

#include <algorithm>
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

std::string Gigabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(uint64_t(1) << 30));
    return text;
}

}  // namespace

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
                      uint64_t available, std::string &reason) {
    const uint64_t needed = EstimatedFilterBytes(width, height, colorPlanes, transparency, bytesPerSample);
    if (needed <= available) return true;
    reason = "not enough memory to filter the image: " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels need about " + Gigabytes(needed) + ", and " + Gigabytes(available) + " are available";
    return false;
}

}  // namespace vexolite_files
