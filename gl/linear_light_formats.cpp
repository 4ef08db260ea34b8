// The formats that keep the preview's light precise: half-float (else float) framebuffers for
// the effects and the composite, and sRGB-encoded 8-bit textures for the host image. An 8-bit
// buffer of linear light leaves the first steps of a dark sky 21/255 apart once the display
// gamma is applied; these formats do not.
#include <GL/glew.h>

#include "gl/capabilities.h"
#include "gl/gl_errors.h"

namespace {

// Whether a small framebuffer with a colour texture of the format is complete.
bool RenderableFormat(GLenum internalFormat) {
    GLint previousTexture = 0, previousFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    DiscardOpenGLErrors();
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), 16, 16, 0, GL_RGBA, GL_FLOAT, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                          glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glDeleteTextures(1, &texture);
    DiscardOpenGLErrors();
    return complete;
}

}  // namespace

OpenGLTextureFormat LinearLightFramebufferFormat() {
    const GlewContextState &gl = CurrentGlewState();
    if (!(gl.version30 || gl.arbFramebufferObject) || !(gl.version30 || gl.arbTextureFloat)) return {};
    if (RenderableFormat(GL_RGBA16F)) return {GL_RGBA16F, 8, GL_HALF_FLOAT};
    if (RenderableFormat(GL_RGBA32F)) return {GL_RGBA32F, 16, GL_FLOAT};
    return {};
}

OpenGLTextureFormat EncodedTextureFormat8() {
    const GlewContextState &gl = CurrentGlewState();
    if (gl.version21 || GLEW_EXT_texture_sRGB) return {GL_SRGB8_ALPHA8, 4, GL_UNSIGNED_BYTE};
    return {};
}

bool IsSixteenBitFormat(const OpenGLTextureFormat &format) { return format.bytesPerPixel == 8; }
