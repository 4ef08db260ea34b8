// What the processor offers the effect loops beyond the x86-64 baseline. F16C is read from the
// identification instruction itself: not every compiler's __builtin_cpu_supports knows it.
#pragma once

#include <cpuid.h>

namespace effect_loops {

// The half-float conversions (F16C); they are VEX-coded, so the system must also keep the AVX
// registers, which __builtin_cpu_supports("avx") checks.
inline bool ProcessorHasF16C() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

}  // namespace effect_loops
