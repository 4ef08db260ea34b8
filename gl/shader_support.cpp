// The shader flavour, the driver's GLSL version and the choice of program variants.
#include <GL/glew.h>

#include <cstdio>
#include <cstring>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/gl_errors.h"
#include "gl/shader_programs.h"
#include "runtime/debug_report.h"

namespace {

// Compares from major down. A -1 minor or patch in the minimum admits every value from that field
// on. Against 1.10.59, 1.20.0 passes at the minor field, while 1.10.8 fails at the patch.
bool BelowMinimum(const GLSLVersion &v, const GLSLVersion &minimum) {
    if (v.major != minimum.major) return v.major < minimum.major;
    if (minimum.minor == -1) return false;
    if (v.minor != minimum.minor) return v.minor < minimum.minor;
    if (minimum.patch == -1) return false;
    return v.patch < minimum.patch;
}

// Mirrors BelowMinimum, except that a -1 major admits every version, which leaves kAnyVersion
// ranges open at the top.
bool AboveMaximum(const GLSLVersion &v, const GLSLVersion &maximum) {
    if (maximum.major == -1) return false;
    if (v.major != maximum.major) return v.major > maximum.major;
    if (maximum.minor == -1) return false;
    if (v.minor != maximum.minor) return v.minor > maximum.minor;
    if (maximum.patch == -1) return false;
    return v.patch > maximum.patch;
}

// The variant must share the context's flavour and admit the driver's version, and the context
// must report a capability for each stage the variant has shaders for; a stage without shaders
// needs none.
bool VariantFits(const ShaderState &shaders, const ShaderProgramDescriptor &variant) {
    return variant.flavour == shaders.flavour &&
           VersionInRange(shaders.supportedVersion, variant.minimumVersion, variant.maximumVersion) &&
           (variant.vertexShaderCount == 0 || (shaders.capabilityFlags & SHADER_CAPABILITY_VERTEX)) &&
           (variant.fragmentShaderCount == 0 || (shaders.capabilityFlags & SHADER_CAPABILITY_FRAGMENT));
}

}  // namespace

// Starting from zeros, "1.20" yields 1.20.0. A null text counts as zero fields and fails like an
// unparsable one, leaving *version untouched.
bool ParseGLSLVersion(const char *text, GLSLVersion *version) {
    GLSLVersion parsed{0, 0, 0};
    const int fields = text ? std::sscanf(text, "%d.%d.%d ", &parsed.major, &parsed.minor, &parsed.patch) : 0;
    if (fields < 2) return false;
    if (fields == 2) parsed.patch = 0;
    if (parsed.major == 1 && parsed.minor == 51) parsed.minor = 0;  // some drivers say 1.51 for 1.0
    *version = parsed;
    return true;
}

bool VersionInRange(const GLSLVersion &version, const GLSLVersion &minimum,
                    const GLSLVersion &maximum) {
    // An unknown major, as a failed GetSupportedGLSLVersion leaves, is never in range, so no
    // variant is selected.
    if (version.major == -1) return false;
    return !BelowMinimum(version, minimum) && !AboveMaximum(version, maximum);
}

// The setting and acceleration decide first. OpenGL 2.0 core is preferred; the ARB flavour needs
// OpenGL 1.5 and all four ARB shading extensions.
int32_t ChooseShaderFlavour(uint32_t setting, bool gpu, const GlewContextState &gl) {
    if (!UseShaderProgramFor(setting, gpu)) return SHADER_TYPE_NONE;
    if (gl.version20) return SHADER_TYPE_GLSL;
    if (gl.version15 && gl.arbShadingLanguage100 && gl.arbShaderObjects && gl.arbVertexShader &&
        gl.arbFragmentShader)
        return SHADER_TYPE_ARB;
    return SHADER_TYPE_NONE;
}

bool GetSupportedGLSLVersion(ShaderState &shaders) {
    // Earlier errors are discarded so that glGetError reports only the string query.
    DiscardOpenGLErrors();
    const char *text = reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    const GLenum error = glGetError();
    const GlewContextState &gl = CurrentGlewState();
    // Invalid-enum counts as success only for an ARB-shading-language context without OpenGL 2.0.
    if (error == GL_INVALID_ENUM && gl.arbShadingLanguage100 && !gl.version20) {
        shaders.supportedVersion = {1, 0, 0};  // drivers that predate the query speak 1.0
        return true;
    }
    // Any other failure leaves every field -1, so VersionInRange rejects all variants.
    if (error != GL_NO_ERROR || !text) {
        REPORT_DEBUG(kTitleUnexpected,
                     "GetSupportedGLSLVersion() Failed to get GLSL version string. OpenGL Error = %d.",
                     int(error));
        shaders.supportedVersion = GLSLVersion{};
        return false;
    }
    if (!ParseGLSLVersion(text, &shaders.supportedVersion)) {
        REPORT_DEBUG(kTitleUnexpected,
                     "GetSupportedGLSLVersion() Failed to parse GLSL extension version information "
                     "'%s'.",
                     text);
        shaders.supportedVersion = GLSLVersion{};
        return false;
    }
    return true;
}

bool DetermineShaderSupport(ShaderState &shaders, const OpenGLCapabilities &gl) {
    const int32_t flavour = ChooseShaderFlavour(gl.setting, gl.GPUAcceleration, CurrentGlewState());
    // Cleared before the checks, so a failed call leaves no flavour and AddShaderProgram selects
    // nothing.
    shaders.flavour = SHADER_TYPE_NONE;
    shaders.capabilityFlags = 0;
    if (flavour == SHADER_TYPE_NONE || !GetSupportedGLSLVersion(shaders)) return false;
    shaders.flavour = flavour;
    shaders.capabilityFlags = SHADER_CAPABILITY_VERTEX | SHADER_CAPABILITY_FRAGMENT;
    return true;
}

bool AddShaderProgram(ShaderState &shaders, const ShaderProgramDescriptor *descriptors, int32_t count) {
    // selectedList points into these inner vectors. Their elements stay put when availableLists
    // grows, because moving a vector keeps its buffer.
    std::vector<ShaderProgramDescriptor> &list = shaders.availableLists.emplace_back(descriptors, descriptors + count);
    for (int32_t i = 0; i < count; ++i) list[size_t(i)].ordinal = i + 1;
    // Grows even when nothing is selected, so lookups of this name get nullptr instead of going
    // out of range; the merge list (name 4) makes five slots.
    if (count > 0 && int32_t(shaders.selectedList.size()) <= list[0].name)
        shaders.selectedList.resize(size_t(list[0].name) + 1, nullptr);
    // DetermineShaderSupport must run first; without it the list is kept but nothing is selected.
    if (shaders.flavour == SHADER_TYPE_NONE || shaders.capabilityFlags == 0 || count == 0)
        return false;
    // The first fitting variant in catalogue order is selected.
    for (ShaderProgramDescriptor &variant : list) {
        if (!VariantFits(shaders, variant)) continue;
        shaders.selectedList[size_t(variant.name)] = &variant;
        return true;
    }
    return false;
}

ShaderProgramDescriptor *SelectedShaderProgram(ShaderState &shaders, int32_t name) {
    // Names beyond any added list, and names whose list had no fitting variant, give nullptr.
    if (name < 0 || name >= int32_t(shaders.selectedList.size())) return nullptr;
    return shaders.selectedList[size_t(name)];
}
