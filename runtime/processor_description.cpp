/*
 * Builds a text description of the processor from CPUID on x86, together with a cache line size;
 * other targets get one line of text and the level-1 data line size from sysconf.
 * DescribeProcessor queries the basic and extended leaves and appends vendor, brand, family,
 * features and raw register lines. It then appends the cache descriptions from the leaf set the
 * vendor uses, passing one lineSize through them so that the first level-1 data or unified cache
 * found sets it. LogProcessorDescription writes the text to the trace log and returns the line
 * size.
 */
#include "runtime/processor_description.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VEXOLITE_HAVE_CPUID 1
#endif

#include "runtime/debug_report.h"

namespace {

constexpr const char *kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
// kLargestUnit indexes the last entry of kUnits, so every unit index used below stays in range.
constexpr unsigned kLargestUnit = 6;

std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts output longer than 255 characters and terminates the buffer, so the result is at
// most 255 characters.
std::string Printf(const char *format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

#ifdef VEXOLITE_HAVE_CPUID

struct Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Registers Query(uint32_t leaf, uint32_t subleaf = 0) {
    Registers r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::string RegisterLine(uint32_t leaf, uint32_t subleaf, const Registers &r) {
    return Printf("  %08X.%u: EAX=%08X EBX=%08X ECX=%08X EDX=%08X\n", leaf, subleaf, r.eax, r.ebx,
                  r.ecx, r.edx);
}

std::string VendorOf(const Registers &leaf0) {
    char vendor[13] = {};
    // The 12 vendor bytes come from EBX, EDX and ECX in that order, and the zeroed 13th byte ends
    // the string.
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    return vendor;
}

std::string BrandOf(uint32_t maxExtendedLeaf) {
    // The brand is empty when the brand leaves lie beyond the highest extended leaf.
    if (maxExtendedLeaf < 0x80000004) return {};
    char brand[49] = {};
    // Three leaves of 16 bytes each fill 48 characters, and the 49th stays zero; leading spaces
    // are then skipped.
    for (uint32_t i = 0; i < 3; ++i) {
        Registers r = Query(0x80000002 + i);
        std::memcpy(brand + 16 * i, &r.eax, 4);
        std::memcpy(brand + 16 * i + 4, &r.ebx, 4);
        std::memcpy(brand + 16 * i + 8, &r.ecx, 4);
        std::memcpy(brand + 16 * i + 12, &r.edx, 4);
    }
    const char *start = brand;
    while (*start == ' ') ++start;
    return start;
}

std::string FeatureList(const Registers &leaf1, const Registers &leaf7) {
    struct Feature {
        const char *name;
        uint32_t Registers::*reg;
        unsigned bit;
        bool fromLeaf7;
    };
    static const Feature kFeatures[] = {
        {"FPU", &Registers::edx, 0, false},    {"TSC", &Registers::edx, 4, false},
        {"CMOV", &Registers::edx, 15, false},  {"CLFSH", &Registers::edx, 19, false},
        {"MMX", &Registers::edx, 23, false},   {"SSE", &Registers::edx, 25, false},
        {"SSE2", &Registers::edx, 26, false},  {"HTT", &Registers::edx, 28, false},
        {"SSE3", &Registers::ecx, 0, false},   {"SSSE3", &Registers::ecx, 9, false},
        {"FMA", &Registers::ecx, 12, false},   {"SSE4.1", &Registers::ecx, 19, false},
        {"SSE4.2", &Registers::ecx, 20, false}, {"POPCNT", &Registers::ecx, 23, false},
        {"AVX", &Registers::ecx, 28, false},   {"F16C", &Registers::ecx, 29, false},
        {"AVX2", &Registers::ebx, 5, true},    {"BMI2", &Registers::ebx, 8, true},
        {"AVX512F", &Registers::ebx, 16, true},
    };
    std::string list;
    for (const Feature &feature : kFeatures) {
        // fromLeaf7 picks the leaf, reg the register and bit the bit; AVX2, for example, tests bit
        // 5 of leaf 7's EBX. Names are joined by single spaces.
        const Registers &source = feature.fromLeaf7 ? leaf7 : leaf1;
        if ((source.*feature.reg >> feature.bit) & 1) list += std::string(list.empty() ? "" : " ") + feature.name;
    }
    return list;
}

const char *CacheTypeName(uint32_t type) {
    switch (type) {
        case 1: return "Data";
        case 2: return "Instruction";
        case 3: return "Unified";
        default: return "Unknown";
    }
}

// Deterministic cache parameters (leaf 4, or 0x8000001D on processors that enumerate them there).
std::string DescribeCacheLeaves(uint32_t leaf, uint32_t *dataLineSize) {
    std::string text;
    // Subleaves are read until one reports cache type 0, with at most 16 read.
    for (uint32_t index = 0; index < 16; ++index) {
        Registers r = Query(leaf, index);
        const uint32_t type = r.eax & 0x1F;
        if (type == 0) break;
        const uint32_t level = (r.eax >> 5) & 0x7;
        // Each field is stored minus one, hence the +1. The size is ways times partitions times
        // line size times sets, so 8 ways, 1 partition, 64-byte lines and 64 sets give 32768
        // bytes, printed as 32 KB.
        const uint32_t lineSize = (r.ebx & 0xFFF) + 1;
        const uint32_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
        const uint32_t ways = ((r.ebx >> 22) & 0x3FF) + 1;
        const uint64_t sets = uint64_t(r.ecx) + 1;
        const uint64_t size = uint64_t(ways) * partitions * lineSize * sets;
        text += RegisterLine(leaf, index, r);
        text += Printf("    L%u %s cache: %s, %u-way, line size %u Bytes, %llu sets\n", level,
                       CacheTypeName(type), FormatByteCount(size).c_str(), ways, lineSize,
                       static_cast<unsigned long long>(sets));
        // Only the first level-1 cache that is not an instruction cache sets the line size, and
        // only when no earlier leaf has set it.
        if (level == 1 && type != 2 && *dataLineSize == 0) *dataLineSize = lineSize;
    }
    return text;
}

// The older extended leaves: L1 caches and translation buffers, L2 and L3 caches.
std::string DescribeExtendedCacheLeaves(uint32_t maxExtendedLeaf, uint32_t *dataLineSize) {
    std::string text;
    if (maxExtendedLeaf >= 0x80000005) {
        Registers r = Query(0x80000005);
        text += RegisterLine(0x80000005, 0, r);
        // Page sizes 2^12 and 2^21 are printed as 4 KB and 2 MB.
        text += Printf("    L1 data TLB: %u entries for %s pages, %u entries for %s pages\n",
                       (r.ebx >> 16) & 0xFF, FormatPowerOfTwoSize(12).c_str(), (r.eax >> 16) & 0xFF,
                       FormatPowerOfTwoSize(21).c_str());
        // These size fields count kilobytes, so 32 becomes 32 × 1024 bytes and prints as 32 KB.
        text += Printf("    L1 data cache: %s, line size %u Bytes\n",
                       FormatByteCount(uint64_t(r.ecx >> 24) * 1024).c_str(), r.ecx & 0xFF);
        text += Printf("    L1 instruction cache: %s, line size %u Bytes\n",
                       FormatByteCount(uint64_t(r.edx >> 24) * 1024).c_str(), r.edx & 0xFF);
        if (*dataLineSize == 0) *dataLineSize = r.ecx & 0xFF;
    }
    if (maxExtendedLeaf >= 0x80000006) {
        Registers r = Query(0x80000006);
        text += RegisterLine(0x80000006, 0, r);
        text += Printf("    L2 TLB: %u entries for %s pages\n", (r.ebx >> 16) & 0xFFF,
                       FormatPowerOfTwoSize(12).c_str());
        text += Printf("    L2 cache: %s, line size %u Bytes\n",
                       FormatByteCount(uint64_t(r.ecx >> 16) * 1024).c_str(), r.ecx & 0xFF);
        // A zero L3 field prints no L3 line. The field counts 512 KB units, so 64 gives 32 MB.
        if (r.edx >> 18)
            text += Printf("    L3 cache: %s, line size %u Bytes\n",
                           FormatByteCount(uint64_t(r.edx >> 18) * 512 * 1024).c_str(), r.edx & 0xFF);
    }
    return text;
}

std::string DescribeAddressSpace(uint32_t maxExtendedLeaf) {
    if (maxExtendedLeaf < 0x80000008) return {};
    Registers r = Query(0x80000008);
    return RegisterLine(0x80000008, 0, r) +
           Printf("    Address space: physical %s, virtual %s\n",
                  FormatPowerOfTwoSize(r.eax & 0xFF).c_str(),
                  FormatPowerOfTwoSize((r.eax >> 8) & 0xFF).c_str());
}

#endif  // VEXOLITE_HAVE_CPUID

}  // namespace

std::string FormatPowerOfTwoSize(unsigned exponent) {
    // 2^64 does not fit in 64 bits, so its text is given directly.
    if (exponent == 64) return "16EB";
    // Each 10 of the exponent moves up one unit, up to EB at most; 36 gives unit 3 with 6 left
    // over, so "64 GB".
    unsigned unit = exponent / 10 < kLargestUnit ? exponent / 10 : kLargestUnit;
    const unsigned remaining = exponent - 10 * unit;
    // With the unit capped at EB, exponents of 124 or more leave a shift too wide for 64 bits, so
    // they are printed as a power.
    if (remaining >= 64) return Printf("2^%u B", exponent);
    return Printf("%llu %s", 1ull << remaining, kUnits[unit]);
}

std::string FormatByteCount(uint64_t bytes) {
    if (bytes < 1024) return Printf("%.0f Bytes", double(bytes));
    unsigned unit = 1;
    while (unit < kLargestUnit && bytes >> (10 * (unit + 1)) != 0) ++unit;
    return Printf("%.0f %s", double(bytes) / double(1ull << (10 * unit)), kUnits[unit]);
}

ProcessorDescription DescribeProcessor() {
    ProcessorDescription description;
#ifdef VEXOLITE_HAVE_CPUID
    const Registers leaf0 = Query(0);
    const uint32_t maxLeaf = leaf0.eax;
    const uint32_t maxExtendedLeaf = Query(0x80000000).eax;
    const Registers leaf1 = maxLeaf >= 1 ? Query(1) : Registers{};
    const Registers leaf7 = maxLeaf >= 7 ? Query(7) : Registers{};
    const uint32_t baseFamily = (leaf1.eax >> 8) & 0xF;
    // The extended family is added only when the base family is 0xF, and the extended model
    // becomes the model's high four bits.
    const uint32_t family = baseFamily == 0xF ? baseFamily + ((leaf1.eax >> 20) & 0xFF) : baseFamily;
    const uint32_t model = ((leaf1.eax >> 4) & 0xF) | (((leaf1.eax >> 16) & 0xF) << 4);

    std::string &text = description.text;
    text += "  Vendor: " + VendorOf(leaf0) + "\n";
    text += "  Brand: " + BrandOf(maxExtendedLeaf) + "\n";
    text += Printf("  Family %u, Model %u, Stepping %u; highest leaf %08X, highest extended leaf %08X\n",
                   family, model, leaf1.eax & 0xF, maxLeaf, maxExtendedLeaf);
    text += "  Features: " + FeatureList(leaf1, leaf7) + "\n";
    text += RegisterLine(0, 0, leaf0) + RegisterLine(1, 0, leaf1) + RegisterLine(7, 0, leaf7);
    // Bits 8 to 15 of leaf 1's EBX count 8-byte units, so a field of 8 gives 64 bytes.
    text += Printf("  CLFLUSH line size: %u Bytes\n", ((leaf1.ebx >> 8) & 0xFF) * 8);

    // Intel enumerates its caches in leaf 4; others in 0x8000001D (with topology extensions) and
    // describe caches and translation buffers in the older extended leaves.
    uint32_t lineSize = 0;
    // Only one of the two enumerating leaves is used. For other vendors the older extended leaves
    // follow, and they set lineSize only when it is still 0.
    const bool intel = VendorOf(leaf0) == "GenuineIntel";
    if (intel && maxLeaf >= 4)
        text += DescribeCacheLeaves(4, &lineSize);
    else if (maxExtendedLeaf >= 0x8000001D && ((Query(0x80000001).ecx >> 22) & 1))
        text += DescribeCacheLeaves(0x8000001D, &lineSize);
    if (!intel) text += DescribeExtendedCacheLeaves(maxExtendedLeaf, &lineSize);
    text += DescribeAddressSpace(maxExtendedLeaf);
    // When no cache leaf set the line size, the CLFLUSH size is used; it is 0 as well when leaf 1
    // was not read.
    if (lineSize == 0) lineSize = ((leaf1.ebx >> 8) & 0xFF) * 8;
    description.cacheLineSize = lineSize;
#else
    description.text = "  The processor identification instruction is not available.\n";
    const long lineSize = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    // A zero or negative result from sysconf leaves the line size at 0.
    description.cacheLineSize = lineSize > 0 ? uint32_t(lineSize) : 0;
#endif
    // The last newline is dropped because the trace format adds its own after the text.
    if (!description.text.empty() && description.text.back() == '\n') description.text.pop_back();
    return description;
}

uint32_t LogProcessorDescription() {
    const ProcessorDescription description = DescribeProcessor();
    REPORT_TRACE("Processor CPUID Register Values:\n%s\n", description.text.c_str());
    return description.cacheLineSize;
}
