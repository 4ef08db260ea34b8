// The preview's fragment programs: the catalogue of variants, the shader flavour and GLSL
// version of the running driver, selecting, building, activating and destroying programs, and
// the gamma uniform.
#pragma once

#include <cstdint>

#include "image/tracked_buffer.h"

enum ShaderFlavour : int32_t {
    SHADER_TYPE_NONE = 0,
    SHADER_TYPE_GLSL = 1,  // OpenGL 2.0 core entry points
    SHADER_TYPE_ARB = 2,   // GL_ARB_shader_objects family
};

inline constexpr uint32_t SHADER_CAPABILITY_VERTEX = 1;
inline constexpr uint32_t SHADER_CAPABILITY_FRAGMENT = 2;

enum ShaderProgramName : int32_t {
    SHADER_PROGRAM_NONE = 0,
    SHADER_PROGRAM_GAMMA = 1,
    SHADER_PROGRAM_SCALE = 3,
    SHADER_PROGRAM_MERGE = 4,
};

// major.minor.patch; -1 in a field means "not known" (supported version) or "any from here on"
// (a variant's range).
struct GLSLVersion {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t patch = -1;
};

struct ShaderEntry {
    uint32_t type = 0;  // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER
    const char *const *source = nullptr;
    int32_t sourceCount = 0;
    uint32_t object = 0;
};

struct ShaderProgramDescriptor {
    int32_t name = SHADER_PROGRAM_NONE;
    int32_t flavour = SHADER_TYPE_NONE;
    GLSLVersion minimumVersion;
    GLSLVersion maximumVersion;
    ShaderEntry vertexShaders[2];
    int32_t vertexShaderCount = 0;
    ShaderEntry fragmentShaders[2];
    int32_t fragmentShaderCount = 0;
    uint32_t programObject = 0;  // flavour 1
    uint32_t programHandle = 0;  // flavour 2
    bool created = false;
    int32_t ordinal = 0;  // 1-based position in its list
};

struct ShaderProgramList {
    ShaderProgramDescriptor *descriptors;
    int32_t count;
};

struct ShaderState {
    int32_t flavour = SHADER_TYPE_NONE;
    uint32_t capabilityFlags = 0;
    GLSLVersion supportedVersion;
    TrackedBuffer availableLists;  // ShaderProgramList[]
    int32_t availableListCount = 0;
    TrackedBuffer selectedList;  // ShaderProgramDescriptor *[] indexed by name
    int32_t selectedListSize = 0;
    ShaderProgramDescriptor *active = nullptr;
    float proxyShaderGamma = 1.0f;  // 1 / display gamma, set by the scaled proxy layer
};

extern ShaderState gShaders;

// The catalogue: the gamma and scale programs, one variant per flavour each.
ShaderProgramDescriptor *GammaShaderPrograms(int32_t *count);
ShaderProgramDescriptor *ScaleShaderPrograms(int32_t *count);
// The merge of the host image and the effects (both linear light, two texture units) into
// display codes; its inputs are set while it is active.
ShaderProgramDescriptor *MergeShaderPrograms(int32_t *count);
bool SetMergeShaderInputs(float displayGamma, bool withEffects, float effectsScaleS, float effectsScaleT);

// "%d.%d.%d " with the driver's quirks; false when fewer than two fields parse.
bool ParseGLSLVersion(const char *text, GLSLVersion *version);
// Whether a variant's range admits the version.
bool VersionInRange(const GLSLVersion &version, const GLSLVersion &minimum,
                    const GLSLVersion &maximum);
// The flavour the rules give for the setting, acceleration and what GLEW reports.
struct GlewContextState;
int32_t ChooseShaderFlavour(uint32_t setting, bool gpu, const GlewContextState &gl);

bool GetSupportedGLSLVersion();
bool DetermineShaderSupport();
bool AddShaderProgram(ShaderProgramDescriptor *descriptors, int32_t count);
ShaderProgramDescriptor *SelectedShaderProgram(int32_t name);
bool CreateShaderProgram(int32_t name);
bool MakeShaderProgramActive(int32_t name);
bool BindActiveShaderProgram();
bool UnBindActiveShaderProgram();
bool SetProxyShaderGamma();
void DestroyShaderProgram(ShaderProgramDescriptor *descriptor);
void DestroyAllShaderPrograms();
