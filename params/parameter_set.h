// The fifteen effect settings with their four-part format version: 38 bytes, nineteen
// little-endian signed 16-bit fields, copied, compared and stored whole.
#pragma once

#include <cstddef>
#include <cstdint>

struct ParameterSet {
    int16_t majorVersion;
    int16_t minorVersion;
    int16_t revision;
    int16_t build;
    int16_t intensity;
    int16_t length;
    int16_t angle;  // tenths of a degree, clockwise
    int16_t numberOfPoints;
    int16_t spikeSharpness;
    int16_t colorSaturation;
    int16_t rainbowIntensity;
    int16_t rainbowFrequency;
    int16_t secondarySpikeIntensity;
    int16_t softFlareIntensity;
    int16_t outputSpikesOnly;
    int16_t quantity;
    int16_t colorHue;
    int16_t ringFlareIntensity;
    int16_t spikeSpread;
};
static_assert(sizeof(ParameterSet) == 38, "ParameterSet is stored as 38 bytes");

inline constexpr ParameterSet kDefaultSettings = {
    0, 0, 0, 7,  // version 0.0.0.7
    50, 50, 0, 4, 50, 20, 50, 50, 30, 50, 0, 50, 0, 30, 50,
};

// Records handed out by the parameter operations, and parameter files, are 255 bytes: the
// record followed by bytes without meaning.
inline constexpr size_t kParameterRecordSize = 255;
