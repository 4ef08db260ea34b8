// Rows between the host's one-plane-per-call layout and the image's four-channel pixels, with
// the sample conversions of the transfer: 16-bit host samples run 0..32768 (32768 is full
// scale and reads as 65535), 8-bit and float samples travel unchanged (negative float colours
// too: the pixel readers take them as black, and a pixel no effect reaches goes back to the
// host exactly as it came). Rows need no particular alignment.
#pragma once

#include <cstdint>

// Four-channel pixels from one source row per channel (a channel may share its row with
// another, as a gray plane does).
void InterleaveRow(uint64_t bytesPerChannel, const uint8_t *const sources[4], uint8_t *pixels,
                   int32_t width);

// The channels of four-channel pixels into host plane rows, one row per channel (null where a
// channel is not wanted).
void SplitChannelsRow(uint64_t bytesPerChannel, const uint8_t *pixels, uint8_t *const planes[4],
                      int32_t width);
