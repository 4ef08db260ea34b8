// Filling the capability state for the context current on the render thread.
#include <GL/glew.h>

#include <cstring>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/gl_errors.h"
#include "runtime/debug_report.h"

OpenGLCapabilities gOpenGL;

namespace {

constexpr const char *kTitleUnexpectedLower = "Debug:  Unexpected error";

const char *TrueFalse(bool value) { return value ? "true" : "false"; }

const char *MultisampleModeName(int32_t mode) {
    switch (mode) {
        case MULTISAMPLE_RENDERBUFFER: return "Multisampled RenderBuffer";
        case MULTISAMPLE_TEXTURE: return "Multisampled Texture";
        default: return "None";
    }
}

void KeepOpenGLVersionWord() {
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    gOpenGL.openGLVersion[0] = '\0';
    if (!version) return;
    size_t length = std::strcspn(version, " ");
    if (length >= sizeof gOpenGL.openGLVersion) length = sizeof gOpenGL.openGLVersion - 1;
    std::memcpy(gOpenGL.openGLVersion, version, length);
    gOpenGL.openGLVersion[length] = '\0';
}

void ReadMaximumSizes() {
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, gOpenGL.maxViewportDims);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gOpenGL.maxTextureSize);
    REPORT_GL_ERROR(kTitleUnexpectedLower, "Error retrieving GL_MAX_VIEWPORT_DIMS or GL_MAX_TEXTURE_SIZE.\n");
}

void LogOptions() {
    const uint32_t setting = gOpenGLSettings.setting;
    REPORT_TRACE(
        "OpenGL Options settings:\n\n\tOpenGL Optimization Setting = %s\n\tUseOffscreenBitmap = "
        "%s\n\tUseVertexBufferObjects = %s\n\tUseFrameBufferObjects = %s\n\tUsePixelBufferObjects = "
        "%s\n\tUseShaderProgram = %s\n\tMustUsePowerOfTwoSizedTextures = %s\n\tUse MipMapped "
        "Textures = %s\n\tUse Multisample Mode = %s\n\tMaximum NNumber Of Samples = %d\n\n",
        DrawingSettingName(setting), TrueFalse(!gOpenGL.GPUAcceleration),
        TrueFalse(UseVertexBufferObjects()), TrueFalse(gOpenGL.UseFrameBufferObjects),
        TrueFalse(UsePixelBufferObjects()), TrueFalse(UseShaderProgram()),
        TrueFalse(gOpenGL.MustUsePowerOfTwoSizedTextures), TrueFalse(UseMipMappedTextures()),
        MultisampleModeName(gOpenGL.multisampleMode), gOpenGL.maxSamples);
    const OpenGLTextureFormat &f8 = gOpenGL.textureFormat8;
    const OpenGLTextureFormat &f16 = gOpenGL.textureFormat16;
    const OpenGLTextureFormat &f32 = gOpenGL.textureFormat32;
    REPORT_TRACE(
        "Selected Internal Texture Formats:\n\n\t 8 bit color: Format = %s, Pixel Depth = %u bytes, "
        "Data Type = %s\n\t16 bit color: Format = %s, Pixel Depth = %u bytes, Data Type = %s\n\t32 "
        "bit color: Format = %s, Pixel Depth = %u bytes, Data Type = %s\n\n",
        GLInternalFormatName(f8.internalFormat), f8.bytesPerPixel, GLDataTypeName(f8.dataType).c_str(),
        GLInternalFormatName(f16.internalFormat), f16.bytesPerPixel,
        GLDataTypeName(f16.dataType).c_str(), GLInternalFormatName(f32.internalFormat),
        f32.bytesPerPixel, GLDataTypeName(f32.dataType).c_str());
}

}  // namespace

int32_t DetermineOpenGLVendor() {
    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    if (!vendor) {
        REPORT_DEBUG(kTitleUnexpected, "DetermineOpenGLVendor() - Failed to obtain OpenGL vendor string.");
        return VENDOR_UNAVAILABLE;
    }
    return VendorCodeOf(vendor);
}

void DetermineFBOSupport() {
    if (gOpenGL.fboSupportDetermined) return;
    const GlewContextState &gl = CurrentGlewState();
    GLint maxSamples = 0;
    if (CanQueryMaxSamples(gl)) glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const FBOSupportDecision decision =
        DecideFBOSupport(gOpenGLSettings.setting, gOpenGL.GPUAcceleration, gl, maxSamples);
    gOpenGL.UseFrameBufferObjects = decision.useFrameBufferObjects;
    gOpenGL.multisampleMode = decision.multisampleMode;
    gOpenGL.maxSamples = decision.maxSamples;
    gOpenGL.fboSupportDetermined = true;
}

bool InitializeOpenGLDrawingSettings() {
    if (gOpenGLSettings.setting == OPTIMIZE_NOT_CONFIGURED) {
        gOpenGLSettings.setting = DefaultDrawingSettingForCurrentContext(gOpenGL.GPUAcceleration);
        if (!WriteOpenGLRegistryData(gOpenGLSettings, false))
            REPORT_DEBUG(kTitleUnexpected,
                         "InitializeOpenGLDrawingSettings() - Could not write OpenGL settings to "
                         "registry.");
    }
    KeepOpenGLVersionWord();
    gOpenGL.vendor = DetermineOpenGLVendor();
    DetermineFBOSupport();
    REPORT_GL_ERROR(kTitleUnexpectedLower, "Error in DetermineFBOSupport().\n");
    ReadMaximumSizes();
    gOpenGL.MustUsePowerOfTwoSizedTextures = MustUsePowerOfTwoSizedTexturesFor(
        gOpenGLSettings.setting, gOpenGL.GPUAcceleration, CurrentGlewState(), gOpenGL.vendor);
    const bool characterized = CharacterizeBestFormats();
    LogOptions();
    return characterized;
}

OpenGLTextureFormat WorkingTextureFormat() {
    const uint32_t setting = gOpenGLSettings.setting;
    const OpenGLTextureFormat &f8 = gOpenGL.textureFormat8;
    const OpenGLTextureFormat &f16 = gOpenGL.textureFormat16;
    if (gOpenGL.GPUAcceleration &&
        (setting == OPTIMIZE_FOR_QUALITY || setting == OPTIMIZE_FOR_SPEED)) {
        OpenGLTextureFormat working = f16;
        if (f16.internalFormat == f8.internalFormat) working.dataType = f8.dataType;
        return working;
    }
    return f8;
}
