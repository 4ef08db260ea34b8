// The shader flavour, the driver's GLSL version and the choice of program variants.
#include <GL/glew.h>

#include <cstdio>
#include <cstring>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/gl_errors.h"
#include "gl/shader_programs.h"
#include "runtime/debug_report.h"

ShaderState gShaders;

namespace {

bool BelowMinimum(const GLSLVersion &v, const GLSLVersion &minimum) {
    if (v.major != minimum.major) return v.major < minimum.major;
    if (minimum.minor == -1) return false;
    if (v.minor != minimum.minor) return v.minor < minimum.minor;
    if (minimum.patch == -1) return false;
    return v.patch < minimum.patch;
}

bool AboveMaximum(const GLSLVersion &v, const GLSLVersion &maximum) {
    if (maximum.major == -1) return false;
    if (v.major != maximum.major) return v.major > maximum.major;
    if (maximum.minor == -1) return false;
    if (v.minor != maximum.minor) return v.minor > maximum.minor;
    if (maximum.patch == -1) return false;
    return v.patch > maximum.patch;
}

ShaderProgramDescriptor **SelectedEntries() {
    return static_cast<ShaderProgramDescriptor **>(gShaders.selectedList.data);
}

bool AppendAvailableList(ShaderProgramDescriptor *descriptors, int32_t count) {
    const uint64_t size = uint64_t(gShaders.availableListCount + 1) * sizeof(ShaderProgramList);
    if (ReallocateBufferPreserveContents(size, &gShaders.availableLists) != 0) {
        REPORT_DEBUG(kTitleUnexpected, "AddShaderProgram() - Failed to create a new available program list.");
        return false;
    }
    static_cast<ShaderProgramList *>(gShaders.availableLists.data)[gShaders.availableListCount++] = {
        descriptors, count};
    return true;
}

bool GrowSelectedList(int32_t name) {
    if (name < gShaders.selectedListSize) return true;
    const int32_t oldSize = gShaders.selectedListSize;
    const uint64_t size = uint64_t(name + 1) * sizeof(ShaderProgramDescriptor *);
    if (ReallocateBufferPreserveContents(size, &gShaders.selectedList) != 0) {
        REPORT_DEBUG(kTitleUnexpected, "AddShaderProgram() - Failed to create a new selected version list.");
        return false;
    }
    for (int32_t i = oldSize; i <= name; ++i) SelectedEntries()[i] = nullptr;
    gShaders.selectedListSize = name + 1;
    return true;
}

bool VariantFits(const ShaderProgramDescriptor &variant) {
    return variant.flavour == gShaders.flavour &&
           VersionInRange(gShaders.supportedVersion, variant.minimumVersion, variant.maximumVersion) &&
           (variant.vertexShaderCount == 0 || (gShaders.capabilityFlags & SHADER_CAPABILITY_VERTEX)) &&
           (variant.fragmentShaderCount == 0 || (gShaders.capabilityFlags & SHADER_CAPABILITY_FRAGMENT));
}

}  // namespace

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
    if (version.major == -1) return false;
    return !BelowMinimum(version, minimum) && !AboveMaximum(version, maximum);
}

int32_t ChooseShaderFlavour(uint32_t setting, bool gpu, const GlewContextState &gl) {
    if (!UseShaderProgramFor(setting, gpu)) return SHADER_TYPE_NONE;
    if (gl.version20) return SHADER_TYPE_GLSL;
    if (gl.version15 && gl.arbShadingLanguage100 && gl.arbShaderObjects && gl.arbVertexShader &&
        gl.arbFragmentShader)
        return SHADER_TYPE_ARB;
    return SHADER_TYPE_NONE;
}

bool GetSupportedGLSLVersion() {
    DiscardOpenGLErrors();
    const char *text = reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    const GLenum error = glGetError();
    const GlewContextState &gl = CurrentGlewState();
    if (error == GL_INVALID_ENUM && gl.arbShadingLanguage100 && !gl.version20) {
        gShaders.supportedVersion = {1, 0, 0};  // drivers that predate the query speak 1.0
        return true;
    }
    if (error != GL_NO_ERROR || !text) {
        REPORT_DEBUG(kTitleUnexpected,
                     "GetSupportedGLSLVersion() Failed to get GLSL version string. OpenGL Error = %d.",
                     int(error));
        gShaders.supportedVersion = GLSLVersion{};
        return false;
    }
    if (!ParseGLSLVersion(text, &gShaders.supportedVersion)) {
        REPORT_DEBUG(kTitleUnexpected,
                     "GetSupportedGLSLVersion() Failed to parse GLSL extension version information "
                     "'%s'.",
                     text);
        gShaders.supportedVersion = GLSLVersion{};
        return false;
    }
    return true;
}

bool DetermineShaderSupport() {
    const int32_t flavour =
        ChooseShaderFlavour(gOpenGLSettings.setting, gOpenGL.GPUAcceleration, CurrentGlewState());
    gShaders.flavour = SHADER_TYPE_NONE;
    gShaders.capabilityFlags = 0;
    if (flavour == SHADER_TYPE_NONE || !GetSupportedGLSLVersion()) return false;
    gShaders.flavour = flavour;
    gShaders.capabilityFlags = SHADER_CAPABILITY_VERTEX | SHADER_CAPABILITY_FRAGMENT;
    return true;
}

bool AddShaderProgram(ShaderProgramDescriptor *descriptors, int32_t count) {
    if (!AppendAvailableList(descriptors, count)) return false;
    for (int32_t i = 0; i < count; ++i) descriptors[i].ordinal = i + 1;
    if (count > 0 && !GrowSelectedList(descriptors[0].name)) return false;
    if (gShaders.flavour == SHADER_TYPE_NONE || gShaders.capabilityFlags == 0 || count == 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!VariantFits(descriptors[i])) continue;
        SelectedEntries()[descriptors[i].name] = &descriptors[i];
        return true;
    }
    return false;
}

ShaderProgramDescriptor *SelectedShaderProgram(int32_t name) {
    if (name < 0 || name >= gShaders.selectedListSize) return nullptr;
    return SelectedEntries()[name];
}
