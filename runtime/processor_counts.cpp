// Processor counts from the kernel's CPU topology, and the worker-count rule built on them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "runtime/debug_report.h"
#include "runtime/worker_threads.h"

namespace {

namespace fs = std::filesystem;

bool ReadFirstLine(const fs::path &file, std::string &line) {
    std::ifstream stream(file);
    return bool(std::getline(stream, line));
}

// Number of processors in a list such as "0-3,8,10-11".
uint32_t CountCpuList(const std::string &list) {
    uint32_t count = 0;
    size_t position = 0;
    while (position < list.size()) {
        size_t end = list.find(',', position);
        if (end == std::string::npos) end = list.size();
        unsigned first = 0, last = 0;
        const std::string item = list.substr(position, end - position);
        // sscanf gives 1 for a single number such as "8" and 2 for a range, so "10-11" adds 2; a
        // reversed range or an unreadable item adds nothing.
        const int fields = std::sscanf(item.c_str(), "%u-%u", &first, &last);
        if (fields == 1) count += 1;
        if (fields == 2 && last >= first) count += last - first + 1;
        position = end + 1;
    }
    return count;
}

// Accepts only "cpu" followed by digits, such as cpu12, so other entries with that prefix but
// non-digit suffixes are skipped.
bool IsCpuDirectoryName(const std::string &name) {
    return name.size() > 3 && name.compare(0, 3, "cpu") == 0 &&
           name.find_first_not_of("0123456789", 3) == std::string::npos;
}

// Offline processors keep their directory but say "0" in their online file.
bool IsOnline(const fs::path &cpu) {
    std::string state;
    // A missing or unreadable online file counts as online; only a first line of exactly "0" marks
    // the processor offline.
    return !ReadFirstLine(cpu / "online", state) || state != "0";
}

// This rule applies when the topology cannot be read. One or fewer processors (including a -1
// result) gives 1, 2 gives 2, and n above 2 gives n-1, so 8 gives 7.
uint32_t WorkerThreadCountForProcessors(long processors) {
    if (processors <= 1) return 1;
    if (processors == 2) return 2;
    return uint32_t(processors - 1);
}

struct ProcessorCounts {
    uint32_t cores = 0;
    uint32_t logical = 0;
    uint32_t packages = 0;
};

}  // namespace

bool ReadProcessorCounts(const char *cpuDirectory, uint32_t *cores, uint32_t *logical,
                         uint32_t *packages) {
    // One core per distinct set of thread siblings; its logical processors are that set.
    std::set<std::string> coreSiblings;
    std::set<std::string> packageIds;
    uint32_t logicalCount = 0;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(cpuDirectory, error)) {
        if (!IsCpuDirectoryName(entry.path().filename().string()) || !IsOnline(entry.path()))
            continue;
        const fs::path topology = entry.path() / "topology";
        std::string siblings, package;
        if (!ReadFirstLine(topology / "thread_siblings_list", siblings) ||
            !ReadFirstLine(topology / "physical_package_id", package))
            continue;
        // All logical processors of one core list the same siblings, so only the first time a set
        // is seen adds its count. For example, cpu0 and cpu4 both reading "0,4" add 2 once.
        if (coreSiblings.insert(siblings).second) logicalCount += CountCpuList(siblings);
        packageIds.insert(package);
    }
    // An iteration error, or no readable online processor, gives false and leaves the outputs
    // untouched.
    if (error || coreSiblings.empty() || logicalCount == 0) return false;
    if (cores) *cores = uint32_t(coreSiblings.size());
    if (logical) *logical = logicalCount;
    if (packages) *packages = uint32_t(packageIds.size());
    return true;
}

bool GetProcessorCounts(uint32_t *cores, uint32_t *logical, uint32_t *packages) {
    // Read once: the topology does not change while the module is loaded.
    static struct {
        std::mutex mutex;
        bool known = false;
        ProcessorCounts counts;
    } cached;
    std::lock_guard lock(cached.mutex);
    if (!cached.known) {
        // errno is cleared so the report below can tell whether the read set it; if it did not,
        // ENOENT is reported.
        errno = 0;
        if (!ReadProcessorCounts("/sys/devices/system/cpu", &cached.counts.cores,
                                 &cached.counts.logical, &cached.counts.packages)) {
            REPORT_SYSTEM(errno ? errno : ENOENT, kTitleUnexpected,
                          "GetLogicalProcessorInformation() failed.");
            // A failure is not cached, so the next call reads the topology again.
            return false;
        }
        cached.known = true;
    }
    const ProcessorCounts &counts = cached.counts;
    if (cores) *cores = counts.cores;
    if (logical) *logical = counts.logical;
    if (packages) *packages = counts.packages;
    return true;
}

uint32_t WorkerThreadCountFor(uint32_t logical, uint32_t cores) {
    // Hyper-threaded siblings count half; without them one logical processor stays free.
    uint32_t threads = logical - (logical - cores) / 2;
    if (threads == 0) threads = 1;
    if (threads > logical) threads = logical;
    // One logical processor is left free only when no sibling was dropped and there are more than
    // 2; with 2 or fewer, all are used.
    if (threads == logical && logical > 2) return logical - 1;
    return threads ? threads : 1;
}

uint32_t GetWorkerThreadCount() {
    uint32_t cores = 0, logical = 0;
    // When the topology cannot be read, the online processor count from sysconf is used with the
    // simpler rule.
    if (GetProcessorCounts(&cores, &logical, nullptr)) return WorkerThreadCountFor(logical, cores);
    return WorkerThreadCountForProcessors(sysconf(_SC_NPROCESSORS_ONLN));
}
