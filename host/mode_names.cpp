/*
 * Maps the host's numeric image mode to its constant's name, for logging.
 */
#include "host/mode_names.h"

const char *HostModeName(int imageMode) {
    static const char *const names[] = {
        "plugInModeBitmap",    "plugInModeGrayScale",    "plugInModeIndexedColor",
        "plugInModeRGBColor",  "plugInModeCMYKColor",    "plugInModeHSLColor",
        "plugInModeHSBColor",  "plugInModeMultichannel", "plugInModeDuotone",
        "plugInModeLabColor",  "plugInModeGray16",       "plugInModeRGB48",
        "plugInModeLab48",     "plugInModeCMYK64",       "plugInModeDeepMultichannel",
        "plugInModeDuotone16", "plugInModeRGB96",        "plugInModeGray32"};
    // Only indices 0 to 17, one for each of the 18 names, are valid; any other value gives
    // "Unknown".
    if (imageMode < 0 || imageMode > 17) return "Unknown";
    return names[imageMode];
}
