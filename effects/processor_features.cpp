#include "effects/processor_features.h"

#include <cpuid.h>

namespace {

// The half-float conversions are VEX-coded, so the system must also keep the AVX registers,
// which __builtin_cpu_supports("avx") checks.
bool ProcessorHasF16C() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

}  // namespace

EffectLoops ProcessorEffectLoops() {
    const bool f16c = ProcessorHasF16C();
    return {f16c, f16c && __builtin_cpu_supports("avx2")};
}
