// A description of the processor for the log: vendor, features, raw register values, caches
// and translation buffers as the processor identification instruction reports them.
#pragma once

#include <cstdint>
#include <string>

// The description's text (several lines) and the data cache line size in bytes (0 if unknown).
struct ProcessorDescription {
    std::string text;
    uint32_t cacheLineSize = 0;
};
ProcessorDescription DescribeProcessor();

// Writes the description to the log as one Trace message; returns the cache line size.
uint32_t LogProcessorDescription();

// 2^exponent by the largest unit that fits: "512 B", "4 KB", ... "16EB" for 2^64.
std::string FormatPowerOfTwoSize(unsigned exponent);
// A byte count: "%.0f Bytes" below 1 KB, else without decimals in the largest unit of which it is
// at least one (KB to EB, units of 1024).
std::string FormatByteCount(uint64_t bytes);
