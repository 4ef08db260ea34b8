// Which loops the effects run: the plain ones, or the ones using the processor's half-float
// conversions (F16C) and 256-bit vectors (AVX2). The processor is asked once; an effect run
// holds the answer and hands it to the span builder and the adding loops, and a test can ask
// for the plain loops to compare them.
#pragma once

struct EffectLoops {
    bool halfConversions = false;  // F16C: shape light rounded to halves by the processor
    bool vectorSums = false;       // AVX2 and F16C: spans added eight pixels at a time
};

// What this processor offers (F16C is read from the identification instruction itself: not
// every compiler's __builtin_cpu_supports knows it).
EffectLoops ProcessorEffectLoops();
