/*
 * Turns a drawing setting, GPU acceleration, GLEW's version and extension flags and the vendor
 * into yes-or-no capability decisions, as pure functions that can be driven with any state. The
 * wrappers at the end pair a context's stored setting and acceleration with CurrentGlewState(), so
 * their answers follow whichever context is current on the calling thread.
 */
#include <cctype>
#include <string>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"

namespace {

// Compatibility and software-only settings switch off every optional feature below;
// OPTIMIZE_NOT_CONFIGURED does not count as limited here.
bool LimitedSetting(uint32_t setting) {
    return setting == OPTIMIZE_FOR_COMPATIBILITY || setting == OPTIMIZE_NONE;
}

}  // namespace

int32_t VendorCodeOf(const char *vendorString) {
    if (!vendorString) return VENDOR_UNAVAILABLE;
    // The copy is upper-cased so the table's upper-case tokens match in any case; the first entry
    // found anywhere in the string wins, so "NVIDIA Corporation" becomes VENDOR_NVIDIA, and a
    // string matching no token becomes VENDOR_OTHER.
    std::string upper = vendorString;
    for (char &c : upper) c = char(std::toupper(uint8_t(c)));
    const struct {
        const char *text;
        int32_t code;
    } kVendors[] = {
        {"ATI ", VENDOR_ATI},         {"NVIDIA ", VENDOR_NVIDIA}, {"INTEL ", VENDOR_INTEL},
        {"MICROSOFT ", VENDOR_MICROSOFT}, {"MESA ", VENDOR_MESA}, {"VMWARE, ", VENDOR_VMWARE},
        {"ASUS ", VENDOR_ASUS},
    };
    for (const auto &vendor : kVendors)
        if (upper.find(vendor.text) != std::string::npos) return vendor.code;
    return VENDOR_OTHER;
}

bool UseShaderProgramFor(uint32_t setting, bool gpu) { return !LimitedSetting(setting) && gpu; }

bool UseVertexBufferObjectsFor(uint32_t setting, bool gpu, const GlewContextState &gl) {
    return !LimitedSetting(setting) && gpu &&
           (gl.version15 || (gl.version14 && gl.arbVertexBufferObject));
}

bool UsePixelBufferObjectsFor(uint32_t setting, bool gpu, const GlewContextState &gl) {
    // Pixel buffers need everything vertex buffers need, plus OpenGL 2.1 or 2.0 with the ARB
    // extension.
    return UseVertexBufferObjectsFor(setting, gpu, gl) &&
           (gl.version21 || (gl.version20 && gl.arbPixelBufferObject));
}

bool UseMipMappedTexturesFor(uint32_t setting, bool gpu, const GlewContextState &gl) {
    return (gl.version30 || gl.arbFramebufferObject) && gpu &&
           (setting == OPTIMIZE_FOR_QUALITY || setting == OPTIMIZE_FOR_SPEED);
}

bool MustUsePowerOfTwoSizedTexturesFor(uint32_t setting, bool gpu, const GlewContextState &gl,
                                       int32_t vendor) {
    // On a 2.0 context only the NVIDIA vendor is held to power-of-two sizes, and only without
    // ARB_texture_non_power_of_two; a 1.4 context depends on that extension for every vendor, and
    // anything older must use them.
    if (LimitedSetting(setting) || !gpu) return true;
    if (gl.version20) return vendor == VENDOR_NVIDIA && !gl.arbTextureNonPowerOfTwo;
    if (gl.version14) return !gl.arbTextureNonPowerOfTwo;
    return true;
}

bool CanQueryMaxSamples(const GlewContextState &gl) {
    return gl.version30 || gl.arbTextureMultisample;
}

FBOSupportDecision DecideFBOSupport(uint32_t setting, bool gpu, const GlewContextState &gl,
                                    int32_t maxSamplesReported) {
    FBOSupportDecision decision;
    // Samples count only for OPTIMIZE_FOR_QUALITY: on a 3.3 context reporting 8, quality yields
    // framebuffer objects, MULTISAMPLE_TEXTURE and 8, while speed yields framebuffer objects,
    // MULTISAMPLE_NONE and 0; a report of 1 or 0 means no multisampling.
    const bool multisampling = CanQueryMaxSamples(gl) && maxSamplesReported > 1;
    const int32_t samples =
        multisampling && setting == OPTIMIZE_FOR_QUALITY ? maxSamplesReported : 0;
    if (LimitedSetting(setting) || !gpu) return decision;
    if (gl.version32 || (gl.version31 && gl.arbTextureMultisample)) {
        decision.useFrameBufferObjects = true;
        decision.multisampleMode = samples ? MULTISAMPLE_TEXTURE : MULTISAMPLE_NONE;
        decision.maxSamples = samples;
    } else if (gl.version30 || gl.arbFramebufferObject) {
        decision.useFrameBufferObjects = true;
        decision.multisampleMode = samples ? MULTISAMPLE_RENDERBUFFER : MULTISAMPLE_NONE;
        decision.maxSamples = samples;
    }
    return decision;
}

bool UseShaderProgram(const OpenGLCapabilities &gl) { return UseShaderProgramFor(gl.setting, gl.GPUAcceleration); }

bool UseVertexBufferObjects(const OpenGLCapabilities &gl) {
    return UseVertexBufferObjectsFor(gl.setting, gl.GPUAcceleration, CurrentGlewState());
}

bool UsePixelBufferObjects(const OpenGLCapabilities &gl) {
    return UsePixelBufferObjectsFor(gl.setting, gl.GPUAcceleration, CurrentGlewState());
}

bool UseMipMappedTextures(const OpenGLCapabilities &gl) {
    return UseMipMappedTexturesFor(gl.setting, gl.GPUAcceleration, CurrentGlewState());
}
