// Activating programs around drawing, and the uniforms of the gamma and merge programs.
#include <GL/glew.h>

#include "gl/gl_errors.h"
#include "gl/shader_programs.h"
#include "runtime/debug_report.h"

namespace {

// Binds the active program; false (and the active program dropped) when that fails.
bool BindProgram(ShaderProgramDescriptor &descriptor) {
    // Clears stale errors first, so glGetError below reflects only the bind call.
    DiscardOpenGLErrors();
    // The flavour picks the handle: programObject for GLSL, programHandle for ARB.
    if (descriptor.flavour == SHADER_TYPE_GLSL) {
        glUseProgram(descriptor.programObject);
        if (glGetError() == GL_NO_ERROR) return true;
        REPORT_DEBUG(kTitleUnexpected, "BindActiveShaderProgram() - Could not enable GLSL shader program %d.",
                     descriptor.name);
    } else if (descriptor.flavour == SHADER_TYPE_ARB) {
        glUseProgramObjectARB(descriptor.programHandle);
        if (glGetError() == GL_NO_ERROR) return true;
        REPORT_DEBUG(kTitleUnexpected, "BindActiveShaderProgram() - Could not enable ARB shader program %d.",
                     descriptor.name);
    } else {
        REPORT_DEBUG(kTitleUnexpected, "BindActiveShaderProgram() - Failed to enable active shader program.");
    }
    return false;
}

// Unbinds whatever program is bound for the flavour given; SHADER_TYPE_NONE and unknown values
// fail without GL calls.
bool UnbindProgram(int32_t flavour) {
    DiscardOpenGLErrors();
    switch (flavour) {
        case SHADER_TYPE_GLSL:
            glUseProgram(0);
            if (glGetError() == GL_NO_ERROR) return true;
            REPORT_DEBUG(kTitleUnexpected, "BindActiveShaderProgram() - Could not disable active GLSL shader program.");
            return false;
        case SHADER_TYPE_ARB:
            glUseProgramObjectARB(0);
            if (glGetError() == GL_NO_ERROR) return true;
            REPORT_DEBUG(kTitleUnexpected, "BindActiveShaderProgram() - Could not unbind active ARB shader program.");
            return false;
        case SHADER_TYPE_NONE:
            REPORT_DEBUG(kTitleUnexpected, "UnBindActiveShaderProgram() - No shader support is available.");
            return false;
        default:
            REPORT_DEBUG(kTitleUnexpected, "UnBindActiveShaderProgram() - Shader extension type %d is not recognized.",
                         flavour);
            return false;
    }
}

}  // namespace

// Sets shaders.active, which BindActiveShaderProgram rebinds and the uniform setters check.
// SHADER_PROGRAM_NONE clears it, and succeeds without GL calls when nothing was active.
bool MakeShaderProgramActive(ShaderState &shaders, int32_t name) {
    if (name == SHADER_PROGRAM_NONE) {
        if (!shaders.active) return true;
        const bool unbound = UnbindProgram(shaders.active->flavour);
        // The active pointer is cleared even when unbinding fails.
        shaders.active = nullptr;
        return unbound;
    }
    ShaderProgramDescriptor *descriptor = SelectedShaderProgram(shaders, name);
    if (!descriptor) {
        REPORT_DEBUG(kTitleUnexpected, "MakeShaderProgramActive() - Shader Program Name %d is not recognized.", name);
        return false;
    }
    // A variant whose build failed or never ran is refused, and the active program stays as it
    // was.
    if (!descriptor->created) return false;
    // Set before binding so a failed bind can clear it. A GL error reported afterwards makes the
    // result false but leaves the program active.
    shaders.active = descriptor;
    bool bound = BindProgram(*descriptor);
    if (!bound) shaders.active = nullptr;
    if (REPORT_GL_ERROR(kTitleUnexpected, "MakeShaderProgramActive() - Failed to activate shader program %d.", name))
        bound = false;
    return bound;
}

bool BindActiveShaderProgram(ShaderState &shaders) {
    // Rebinds the remembered program. When the bind fails, the program is forgotten, so later
    // calls return false until MakeShaderProgramActive succeeds again.
    if (shaders.flavour == SHADER_TYPE_NONE) {
        REPORT_DEBUG(kTitleUnexpected, "BindActiveShaderProgram() - No shader support is available.");
        return false;
    }
    if (!shaders.active) return false;
    if (BindProgram(*shaders.active)) return true;
    shaders.active = nullptr;
    return false;
}

// Uses the state's flavour, not the active program's, and leaves shaders.active set, so
// BindActiveShaderProgram can bind it again.
bool UnBindActiveShaderProgram(ShaderState &shaders) { return UnbindProgram(shaders.flavour); }

bool SetProxyShaderGamma(ShaderState &shaders) {
    ShaderProgramDescriptor *gamma = SelectedShaderProgram(shaders, SHADER_PROGRAM_GAMMA);
    // Uniforms go to the bound program, so the gamma program must be the active one; otherwise
    // nothing is set.
    if (!gamma || shaders.active != gamma) return false;
    const float g = shaders.proxyShaderGamma;
    DiscardOpenGLErrors();
    GLint location = -1;
    switch (gamma->flavour) {
        case SHADER_TYPE_GLSL:
            location = glGetUniformLocation(gamma->programObject, "GammaCorrection");
            // The same gamma goes to red, green and blue with 1 for alpha; a gamma of 2.2 sets
            // (2.2, 2.2, 2.2, 1).
            if (location != -1) glUniform4f(location, g, g, g, 1.0f);
            break;
        case SHADER_TYPE_ARB:
            location = glGetUniformLocationARB(gamma->programHandle, "GammaCorrection");
            if (location != -1) glUniform4fARB(location, g, g, g, 1.0f);
            break;
        case SHADER_TYPE_NONE:
            REPORT_DEBUG(kTitleUnexpected, "SetProxyShaderGamma() - An invalid shader extension type was found.");
            return false;
        default:
            REPORT_DEBUG(kTitleUnexpected, "SetProxyShaderGamma() - Shader extension type %d is not recognized.",
                         gamma->flavour);
            return false;
    }
    // A location of -1 means the linked program has no active uniform of that name.
    if (location == -1) {
        REPORT_DEBUG(kTitleUnexpected, "SetProxyShaderGamma() - An invalid variable name was specified.");
        return false;
    }
    return !REPORT_GL_ERROR(kTitleUnexpected, "SetProxyShaderGamma() - Failed to set Gamma Correction value.");
}

bool SetMergeShaderInputs(ShaderState &shaders, float displayGamma, bool withEffects, float effectsScaleS,
                          float effectsScaleT) {
    ShaderProgramDescriptor *merge = SelectedShaderProgram(shaders, SHADER_PROGRAM_MERGE);
    // As for gamma, the merge program must be the active one, because the uniforms are set on the
    // bound program.
    if (!merge || shaders.active != merge) return false;
    DiscardOpenGLErrors();
    const float on = withEffects ? 1.0f : 0.0f;
    if (merge->flavour == SHADER_TYPE_GLSL) {
        const GLuint p = merge->programObject;
        // Samplers take texture unit numbers: the host image on unit 0 and the effects on unit 1.
        // A missing uniform gives location -1, which glUniform ignores without an error, so only
        // GL errors make this call fail.
        glUniform1i(glGetUniformLocation(p, "tex"), 0);
        glUniform1i(glGetUniformLocation(p, "effects"), 1);
        glUniform1f(glGetUniformLocation(p, "DisplayGamma"), displayGamma);
        // EffectsOn is passed as a float flag, 1.0 or 0.0.
        glUniform1f(glGetUniformLocation(p, "EffectsOn"), on);
        // EffectsScale carries the s and t scale factors the merge program applies to the effects.
        glUniform2f(glGetUniformLocation(p, "EffectsScale"), effectsScaleS, effectsScaleT);
    } else if (merge->flavour == SHADER_TYPE_ARB) {
        const GLhandleARB p = merge->programHandle;
        glUniform1iARB(glGetUniformLocationARB(p, "tex"), 0);
        glUniform1iARB(glGetUniformLocationARB(p, "effects"), 1);
        glUniform1fARB(glGetUniformLocationARB(p, "DisplayGamma"), displayGamma);
        glUniform1fARB(glGetUniformLocationARB(p, "EffectsOn"), on);
        glUniform2fARB(glGetUniformLocationARB(p, "EffectsScale"), effectsScaleS, effectsScaleT);
    } else {
        return false;
    }
    return !REPORT_GL_ERROR(kTitleUnexpected, "SetMergeShaderInputs() - Failed to set the merge program's inputs.");
}
