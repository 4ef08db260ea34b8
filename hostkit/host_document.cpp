/*
 * Maps image mode numbers to their plane count, bytes per sample and display name, and builds a
 * Document whose pixel buffer is sized and zeroed from those values.
 */
#include "hostkit/host_document.h"

#include "hostkit/filter_abi.h"

namespace hostkit {

// Modes not listed here, and unknown values, have 0 colour planes.
int ColorPlanesOfMode(int16_t imageMode) {
    switch (imageMode) {
        case plugInModeGrayScale:
        case plugInModeGray16:
        case plugInModeGray32: return 1;
        case plugInModeRGBColor:
        case plugInModeRGB48:
        case plugInModeRGB96:
        case plugInModeLabColor:
        case plugInModeLab48: return 3;
        case plugInModeCMYKColor:
        case plugInModeCMYK64: return 4;
        default: return 0;
    }
}

int BytesPerSampleOfMode(int16_t imageMode) {
    // Modes 10 to 15 use 2 bytes per sample and 16 and 17 use 4. Every other value, negatives
    // included, gets 1.
    if (imageMode >= 10 && imageMode <= 15) return 2;
    if (imageMode == 16 || imageMode == 17) return 4;
    return 1;
}

const char *ModeName(int16_t imageMode) {
    static const char *const names[] = {
        "plugInModeBitmap",        "plugInModeGrayScale",       "plugInModeIndexedColor",
        "plugInModeRGBColor",      "plugInModeCMYKColor",       "plugInModeHSLColor",
        "plugInModeHSBColor",      "plugInModeMultichannel",    "plugInModeDuotone",
        "plugInModeLabColor",      "plugInModeGray16",          "plugInModeRGB48",
        "plugInModeLab48",         "plugInModeCMYK64",          "plugInModeDeepMultichannel",
        "plugInModeDuotone16",     "plugInModeRGB96",           "plugInModeGray32"};
    // Names are indexed by the mode value, so anything outside 0 to 17 is Unknown.
    if (imageMode < 0 || imageMode > 17) return "Unknown";
    return names[imageMode];
}

// The planes and sample size come from the helpers above. The buffer is rowBytes() times height
// bytes, all zero.
Document MakeDocument(int16_t imageMode, int32_t width, int32_t height, bool transparency) {
    Document doc;
    doc.width = width;
    doc.height = height;
    doc.imageMode = imageMode;
    doc.colorPlanes = ColorPlanesOfMode(imageMode);
    doc.hasTransparency = transparency;
    doc.bytesPerSample = BytesPerSampleOfMode(imageMode);
    doc.pixels.assign(doc.rowBytes() * size_t(height), 0);  // cleared on purpose: resize would not
    return doc;
}

}  // namespace hostkit
