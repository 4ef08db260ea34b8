// The document a host holds in memory and lends to the filter: planes interleaved per pixel
// (colour planes, then the transparency plane), samples in their natural range (8-bit 0..255,
// 16-bit 0..65535, 32-bit float), an optional selection mask and an optional ICC profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostkit {

struct Document {
    int32_t width = 0;
    int32_t height = 0;
    int16_t imageMode = 0;      // host mode (plugInModeRGB48, ...)
    int colorPlanes = 0;        // 1 for gray, 3 for RGB (others for modes the filter refuses)
    bool hasTransparency = false;
    int bytesPerSample = 1;     // 1, 2 or 4 (float)
    std::vector<uint8_t> pixels;           // width x height x planes x bytesPerSample
    std::vector<uint8_t> selection;        // empty, or width x height bytes (255 = selected)
    std::vector<uint8_t> iccProfile;       // empty when the document has none

    int planes() const { return colorPlanes + (hasTransparency ? 1 : 0); }
    size_t rowBytes() const { return size_t(width) * planes() * bytesPerSample; }
    int bitDepth() const { return bytesPerSample * 8; }
};

// A document of the given mode and size, zero-filled; the mode decides planes and depth.
Document MakeDocument(int16_t imageMode, int32_t width, int32_t height, bool transparency);

// Planes and sample size of a host mode (colour planes 1 or 3; 0 for modes we do not model).
int ColorPlanesOfMode(int16_t imageMode);
int BytesPerSampleOfMode(int16_t imageMode);
const char *ModeName(int16_t imageMode);

}  // namespace hostkit
