// Which internal texture formats the driver really gives for 8-, 16- and 32-bit colour, tried
// on a 256 x 256 test texture (and a test framebuffer when framebuffer objects are used).
#include <GL/glew.h>

#include "gl/capabilities.h"
#include "gl/gl_errors.h"
#include "runtime/debug_report.h"
#include "runtime/run_status.h"

namespace {

// Edge of the test texture and renderbuffer; storage is allocated with no pixel data.
constexpr GLsizei kTestSize = 256;

// A requested internal format, the bits per channel that red and alpha must report, and the data
// type used for the upload.
struct Candidate {
    GLenum internalFormat;
    GLint bitDepth;
    GLenum dataType;
};

// Zero names mean the object was not created. previousTexture is restored by DeleteTestObjects.
struct TestObjects {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
    GLint previousTexture = 0;
};

// Reads level 0 of whichever 2D texture is bound, which is the test texture between
// CreateTestObjects and DeleteTestObjects.
GLint TextureLevelParameter(GLenum name) {
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    return value;
}

GLint RenderbufferParameter(GLenum name) {
    GLint value = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, name, &value);
    return value;
}

// The internal format the driver reports for the candidate, or 0 when it is not acceptable.
GLenum TryCandidate(const Candidate &candidate, const TestObjects &objects, bool withFramebuffer) {
    // Old errors are cleared first, so the glGetError after the upload reflects only this
    // candidate.
    DiscardOpenGLErrors();
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(candidate.internalFormat), kTestSize, kTestSize, 0, GL_RGBA,
                 candidate.dataType, nullptr);
    if (glGetError() != GL_NO_ERROR) return 0;
    const GLenum reported = GLenum(TextureLevelParameter(GL_TEXTURE_INTERNAL_FORMAT));
    // The driver must really store the requested depth: a 16-bit candidate that the driver keeps
    // at 8 bits reports 8 and is rejected.
    if (TextureLevelParameter(GL_TEXTURE_RED_SIZE) != candidate.bitDepth ||
        TextureLevelParameter(GL_TEXTURE_ALPHA_SIZE) != candidate.bitDepth)
        return 0;
    // The generic GL_RGBA leaves the choice to the driver and is judged by depth alone; a specific
    // format must be reported back unchanged.
    if (candidate.internalFormat != GL_RGBA && reported != candidate.internalFormat) return 0;
    if (!withFramebuffer) return reported;
    // With framebuffer objects the reported format must also work as a colour attachment of the
    // bound framebuffer, with the same format and red depth.
    glRenderbufferStorage(GL_RENDERBUFFER, reported, kTestSize, kTestSize);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              objects.renderbuffer);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    const bool same = GLenum(RenderbufferParameter(GL_RENDERBUFFER_INTERNAL_FORMAT)) == reported &&
                      RenderbufferParameter(GL_RENDERBUFFER_RED_SIZE) == candidate.bitDepth;
    // Also catches any error raised by the renderbuffer and attach calls above.
    const bool clean = glGetError() == GL_NO_ERROR;
    return complete && same && clean ? reported : 0;
}

// The first acceptable candidate in table order wins. bytesPerPixel is four channels of bitDepth /
// 8 bytes each: 8 gives 4, 16 gives 8, 32 gives 16. On failure *format is left unchanged.
template <size_t N>
bool ChooseFormat(const Candidate (&candidates)[N], const TestObjects &objects, bool withFramebuffer,
                  OpenGLTextureFormat *format) {
    for (const Candidate &candidate : candidates) {
        const GLenum reported = TryCandidate(candidate, objects, withFramebuffer);
        if (!reported) continue;
        format->internalFormat = reported;
        format->bytesPerPixel = uint32_t(candidate.bitDepth / 8 * 4);
        format->dataType = candidate.dataType;
        return true;
    }
    return false;
}

// Saves the current binding and pushes the texture attributes before anything can fail.
// DeleteTestObjects undoes both, so it must follow every call, including a failed one.
bool CreateTestObjects(bool withFramebuffer, TestObjects *objects) {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &objects->previousTexture);
    glPushAttrib(GL_TEXTURE_BIT);
    glGenTextures(1, &objects->texture);
    glBindTexture(GL_TEXTURE_2D, objects->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    if (REPORT_GL_ERROR(kTitleUnexpected, "CharacterizeBestFormats() - Error initializing test texture.\n"))
        return false;
    // The framebuffer and renderbuffer stay bound, since TryCandidate attaches to whatever is
    // bound.
    if (!withFramebuffer) return true;
    glGenFramebuffers(1, &objects->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, objects->framebuffer);
    glGenRenderbuffers(1, &objects->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, objects->renderbuffer);
    return !REPORT_GL_ERROR(kTitleUnexpected, "CharacterizeBestFormats() - Error creating FBO test buffers.\n");
}

// Objects with a zero name are skipped, so this also works after a partly failed
// CreateTestObjects.
void DeleteTestObjects(TestObjects *objects) {
    if (objects->framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &objects->framebuffer);
    }
    if (objects->renderbuffer) {
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &objects->renderbuffer);
    }
    if (objects->texture) glDeleteTextures(1, &objects->texture);
    glBindTexture(GL_TEXTURE_2D, GLuint(objects->previousTexture));
    glPopAttrib();
    DiscardOpenGLErrors();  // the rejected candidates leave their errors behind
}

// Each table is in order of preference, with the generic format first.
constexpr Candidate k8BitCandidates[] = {
    {GL_RGBA, 8, GL_UNSIGNED_BYTE},
    {GL_RGBA8, 8, GL_UNSIGNED_BYTE},
};
// Half-float formats are tried before 16-bit integer RGBA.
constexpr Candidate k16BitCandidates[] = {
    {GL_RGBA, 16, GL_UNSIGNED_SHORT},
    {GL_FLOAT_RGBA16_NV, 16, GL_HALF_FLOAT},
    {GL_RGBA16F_ARB, 16, GL_HALF_FLOAT},
    {GL_RGBA16, 16, GL_UNSIGNED_SHORT},
};
constexpr Candidate k32BitCandidates[] = {
    {GL_RGBA, 32, GL_FLOAT},
    {GL_FLOAT_RGBA32_NV, 32, GL_FLOAT},
    {GL_RGBA32F_ARB, 32, GL_FLOAT},
};

}  // namespace

// Returns true when the test objects cannot be made, leaving the formats as they were, and false
// only when no 8-bit format works. One vendor gets RGBA8 at 4 bytes per pixel for all three depths
// without any test.
bool CharacterizeBestFormats(OpenGLCapabilities &gl) {
    const bool withFramebuffer = gl.UseFrameBufferObjects;
    TestObjects objects;
    if (!CreateTestObjects(withFramebuffer, &objects)) {
        DeleteTestObjects(&objects);
        return true;  // formats stay as they were
    }
    bool characterized = true;
    if (gl.vendor == VENDOR_MICROSOFT) {
        const OpenGLTextureFormat generic = {GL_RGBA8, 4, GL_UNSIGNED_BYTE};
        gl.textureFormat8 = gl.textureFormat16 = gl.textureFormat32 = generic;
    } else if (!ChooseFormat(k8BitCandidates, objects, withFramebuffer, &gl.textureFormat8)) {
        REPORT_USER(MB_ICONERROR_FLAG, "System Capability Problem",
                    "Your computer and/or video drivers do not provide the required OpenGL "
                    "capability.  This plug-in cannot run.");
        SetResultIfNoError(-50);
        characterized = false;
    } else {
        // Fallbacks chain downward: without a 16-bit format the 8-bit choice is used, and a
        // missing 32-bit format takes whatever the 16-bit slot holds, which may itself be the
        // 8-bit one.
        if (!ChooseFormat(k16BitCandidates, objects, withFramebuffer, &gl.textureFormat16))
            gl.textureFormat16 = gl.textureFormat8;
        if (!ChooseFormat(k32BitCandidates, objects, withFramebuffer, &gl.textureFormat32))
            gl.textureFormat32 = gl.textureFormat16;
    }
    DeleteTestObjects(&objects);
    return characterized;
}
