/*
 * Chooses a pixel format from the enumerated list. Every entry must first pass a common candidate
 * test; the first hardware window format wins, else the first software bitmap format. Results are
 * 1-based indices, so 0 can mean no match. UnacceleratedCountsAsHardware answers from a
 * process-wide override once one is set, else from an environment variable.
 */
#include <cstdlib>
#include <cstring>

#include "gl/pixel_format.h"
#include "runtime/debug_report.h"

namespace {

// Set to 0 or 1 by SetUnacceleratedCountsAsHardware; once set, the environment is no longer read.
int gUnacceleratedOverride = -1;  // -1: follow the environment

bool IsCandidate(const PixelFormatDescriptor &format) {
    return (format.flags & PFD_SUPPORT_OPENGL) &&
           !(format.flags & (PFD_NEED_PALETTE | PFD_NEED_SYSTEM_PALETTE)) &&
           format.pixelType == PFD_TYPE_RGBA && format.colorBits == 32 && format.alphaBits != 0;
}

bool IsHardwareWindowFormat(const PixelFormatDescriptor &format) {
    return !(format.flags & (PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED)) &&
           (format.flags & PFD_DRAW_TO_WINDOW) && (format.flags & PFD_DOUBLEBUFFER);
}

bool IsSoftwareBitmapFormat(const PixelFormatDescriptor &format) {
    return (format.flags & PFD_GENERIC_FORMAT) && !(format.flags & PFD_GENERIC_ACCELERATED) &&
           (format.flags & PFD_DRAW_TO_BITMAP) && (format.flags & PFD_SUPPORT_GDI) &&
           !(format.flags & PFD_DOUBLEBUFFER);
}

}  // namespace

void SetUnacceleratedCountsAsHardware(bool enabled) { gUnacceleratedOverride = enabled ? 1 : 0; }

bool UnacceleratedCountsAsHardware() {
    if (gUnacceleratedOverride >= 0) return gUnacceleratedOverride == 1;
    const char *value = std::getenv("VEXOLITE_GL_UNACCELERATED_AS_HARDWARE");
    // Only the exact text "1" turns the switch on; an unset variable or any other value leaves it
    // off.
    return value && std::strcmp(value, "1") == 0;
}

int32_t ChoosePixelFormat(const std::vector<PixelFormatDescriptor> &formats, bool forceSoftware,
                          PixelFormatDescriptor *descriptor, bool *gpuAcceleration) {
    int32_t hardware = 0;
    int32_t software = 0;
    // The loop stops at the first hardware match, while software only keeps the first bitmap match
    // seen before it. Example: candidates with a software format at index 1 and a hardware format
    // at index 3 give 3. With forceSoftware, hardware stays 0 and the whole list is scanned.
    for (size_t i = 0; i < formats.size() && hardware == 0; ++i) {
        const PixelFormatDescriptor &format = formats[i];
        if (!IsCandidate(format)) continue;
        // With forceSoftware, a hardware format falls through to the bitmap test, which it fails
        // because it is double-buffered and not generic.
        if (!forceSoftware && IsHardwareWindowFormat(format)) hardware = int32_t(i + 1);
        else if (software == 0 && IsSoftwareBitmapFormat(format)) software = int32_t(i + 1);
    }
    const int32_t chosen = hardware ? hardware : software;
    *gpuAcceleration = hardware != 0;
    if (chosen) *descriptor = formats[size_t(chosen - 1)];
    return chosen;
}

int32_t SelectPixelFormat(const NativeWindow &window, bool forceSoftware,
                          PixelFormatDescriptor *descriptor, bool *gpuAcceleration) {
    REPORT_TRACE("Getting number of pixel formats.\n\n");
    *gpuAcceleration = false;
    std::vector<PixelFormatDescriptor> formats;
    if (!EnumeratePixelFormats(window, &formats)) return 0;
    const int32_t chosen = ChoosePixelFormat(formats, forceSoftware, descriptor, gpuAcceleration);
    if (chosen == 0) {
        REPORT_DEBUG(kTitleUnexpected, "Failed to find any match for the requested window pixel format.");
        return 0;
    }
    REPORT_TRACE("Selected pixel format = %d, GPU Acceleration = %s.\n\n", chosen,
                 *gpuAcceleration ? "Yes" : "No");
    return chosen;
}
