// The capability decisions the preview reads, made once per render thread after its context is
// current, and the internal texture formats chosen for 8-, 16- and 32-bit colour. They belong to
// the thread that owns the context: nothing here is module state.
#pragma once

#include <cstdint>

#include "gl/glew_contexts.h"

enum OpenGLVendor : int32_t {
    VENDOR_UNAVAILABLE = 0,
    VENDOR_ATI = 1,
    VENDOR_NVIDIA = 2,
    VENDOR_INTEL = 3,
    VENDOR_MICROSOFT = 4,
    VENDOR_MESA = 5,
    VENDOR_VMWARE = 6,
    VENDOR_ASUS = 7,
    VENDOR_OTHER = 8,
};

enum MultisampleMode : int32_t {
    MULTISAMPLE_NONE = 0,
    MULTISAMPLE_RENDERBUFFER = 1,
    MULTISAMPLE_TEXTURE = 2,
};

struct OpenGLTextureFormat {
    uint32_t internalFormat = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t dataType = 0;
};

struct OpenGLCapabilities {
    uint32_t setting = 0;  // the drawing setting the context draws with (OpenGLDrawingSetting)
    bool GPUAcceleration = false;
    int32_t vendor = VENDOR_UNAVAILABLE;
    int32_t maxViewportDims[2] = {0, 0};
    int32_t maxTextureSize = 0;
    bool MustUsePowerOfTwoSizedTextures = true;
    bool UseFrameBufferObjects = false;
    int32_t multisampleMode = MULTISAMPLE_NONE;
    int32_t maxSamples = 0;
    bool fboSupportDetermined = false;
    OpenGLTextureFormat textureFormat8;
    OpenGLTextureFormat textureFormat16;
    OpenGLTextureFormat textureFormat32;
    char openGLVersion[64] = {};  // first word of GL_VERSION, for the About box
};

// Vendor code of a GL_VENDOR string (null: unavailable).
int32_t VendorCodeOf(const char *vendorString);
int32_t DetermineOpenGLVendor();

// The rules, as pure functions of the drawing setting, GPU acceleration, what GLEW reports and
// the vendor.
bool UseShaderProgramFor(uint32_t setting, bool gpu);
bool UseVertexBufferObjectsFor(uint32_t setting, bool gpu, const GlewContextState &gl);
bool UsePixelBufferObjectsFor(uint32_t setting, bool gpu, const GlewContextState &gl);
bool UseMipMappedTexturesFor(uint32_t setting, bool gpu, const GlewContextState &gl);
bool MustUsePowerOfTwoSizedTexturesFor(uint32_t setting, bool gpu, const GlewContextState &gl,
                                       int32_t vendor);

struct FBOSupportDecision {
    bool useFrameBufferObjects = false;
    int32_t multisampleMode = MULTISAMPLE_NONE;
    int32_t maxSamples = 0;
};
// Whether GL_MAX_SAMPLES is worth reading.
bool CanQueryMaxSamples(const GlewContextState &gl);
FBOSupportDecision DecideFBOSupport(uint32_t setting, bool gpu, const GlewContextState &gl,
                                    int32_t maxSamplesReported);

// The same rules for a context's setting and acceleration, with what GLEW reports for the
// context current on this thread.
bool UseShaderProgram(const OpenGLCapabilities &gl);
bool UseVertexBufferObjects(const OpenGLCapabilities &gl);
bool UsePixelBufferObjects(const OpenGLCapabilities &gl);
bool UseMipMappedTextures(const OpenGLCapabilities &gl);

void DetermineFBOSupport(OpenGLCapabilities &gl);
bool CharacterizeBestFormats(OpenGLCapabilities &gl);
// Fills the capabilities of the current context, whose setting and acceleration are already
// set; an unconfigured setting becomes the machine's default (and is stored for the next start).
bool InitializeOpenGLDrawingSettings(OpenGLCapabilities &gl);

// The format the preview renders its textures in.
OpenGLTextureFormat WorkingTextureFormat(const OpenGLCapabilities &gl);
// Whether a texture format holds 16 bits a channel (unsigned short or half float).
bool IsSixteenBitFormat(const OpenGLTextureFormat &format);
// A half-float (else float) format that framebuffers of the current context can render into,
// with a texture of it; internalFormat 0 when there is none (or no framebuffer objects).
OpenGLTextureFormat LinearLightFramebufferFormat();
// The 8-bit texture format the GPU decodes from sRGB to linear light when it samples;
// internalFormat 0 when the context has none.
OpenGLTextureFormat EncodedTextureFormat8();
