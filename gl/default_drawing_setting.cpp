// The drawing setting a machine gets before anyone chose one.
#include <GL/glew.h>

#include <cctype>
#include <cstring>
#include <string>

#include "gl/drawing_settings.h"
#include "gl/glew_contexts.h"

namespace {

bool StartsWithNoCase(const char *text, const char *prefix) {
    if (!text) return false;
    // Compares case-insensitively and fails on a null text or one shorter than the prefix; an
    // empty prefix matches any non-null text.
    for (; *prefix; ++prefix, ++text) {
        if (!*text || std::tolower(uint8_t(*text)) != std::tolower(uint8_t(*prefix))) return false;
    }
    return true;
}

// Radeon X1950 boards advertise 2.0 but draw the preview's shaders and float textures badly.
bool IsRadeon1950(const char *renderer) {
    if (!StartsWithNoCase(renderer, "radeon")) return false;
    // Skips the six-character prefix, any spaces and one optional x, then compares only four
    // characters, so longer model numbers starting with those digits also match.
    const char *model = renderer + 6;
    while (*model == ' ') ++model;
    if (*model == 'x' || *model == 'X') ++model;
    return std::strncmp(model, "1950", 4) == 0;
}

}  // namespace

uint32_t DefaultDrawingSetting(const MachineOpenGLDescription &machine) {
    // Without a current context nothing can be inspected: a hardware format stays
    // OPTIMIZE_NOT_CONFIGURED to be decided later, anything else draws in software.
    if (!machine.hasCurrentContext)
        return machine.hardwareFormat ? OPTIMIZE_NOT_CONFIGURED : OPTIMIZE_NONE;
    if (!machine.hardwareFormat) return OPTIMIZE_NONE;
    // Checks run in order and the first match wins; a machine passing them all gets quality on
    // OpenGL 2.0, else compatibility.
    if (StartsWithNoCase(machine.vendor, "INTEL") && !machine.openGL15) return OPTIMIZE_NONE;
    if (machine.renderer && std::strcmp(machine.renderer, "GeForce 8600 GT/PCI/SSE2") == 0)
        return OPTIMIZE_FOR_SPEED;  // multisampled preview buffers are slow on this board
    if (StartsWithNoCase(machine.vendor, "ATI") && IsRadeon1950(machine.renderer))
        return OPTIMIZE_FOR_COMPATIBILITY;
    return machine.openGL20 ? OPTIMIZE_FOR_QUALITY : OPTIMIZE_FOR_COMPATIBILITY;
}

uint32_t DefaultDrawingSettingForCurrentContext(bool hardwareFormat) {
    MachineOpenGLDescription machine;
    machine.hardwareFormat = hardwareFormat;
    machine.hasCurrentContext = CurrentRenderingContext() != nullptr;
    // Vendor, renderer and version flags are read only when a context is current; otherwise they
    // stay null and false, which DefaultDrawingSetting handles.
    if (machine.hasCurrentContext) {
        machine.vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
        machine.renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        const GlewContextState &gl = CurrentGlewState();
        machine.openGL15 = gl.version15;
        machine.openGL20 = gl.version20;
    }
    return DefaultDrawingSetting(machine);
}
