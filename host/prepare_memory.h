// Memory negotiation of the Prepare selector.
#pragma once

#include <cstdint>

// Bytes per channel of a host mode; other modes count as 1 (and are reported).
int32_t BytesPerChannelOfHostMode(int32_t imageMode);
// 16 x (bytes per channel x width x height + 1,250,000), capped at 1,000,000,000.
int32_t ComputeBufferSpace(int32_t imageMode, int64_t width, int64_t height);
// maxSpace lowered (never raised) to 2 x min(height, 1024) x min(width, 1024) x planes.
int32_t ComputeMaxSpace(int32_t currentMaxSpace, int64_t width, int64_t height, int32_t planes);
