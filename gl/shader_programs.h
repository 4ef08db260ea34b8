// The preview's fragment programs: the catalogue of variants (read-only, shared by every
// context), and per context its ShaderState: the shader flavour and GLSL version of the driver,
// the variants selected, built, activated and destroyed, and the gamma uniform.
#pragma once

#include <cstdint>
#include <vector>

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

// The programs of one context, owned by the thread the context is current on.
struct ShaderState {
    int32_t flavour = SHADER_TYPE_NONE;
    uint32_t capabilityFlags = 0;
    GLSLVersion supportedVersion;
    // The variants offered, copied from the catalogue: their GL objects are this context's.
    std::vector<std::vector<ShaderProgramDescriptor>> availableLists;
    std::vector<ShaderProgramDescriptor *> selectedList;  // indexed by name
    ShaderProgramDescriptor *active = nullptr;
    float proxyShaderGamma = 1.0f;  // 1 / display gamma, set by the scaled proxy layer
};

// The catalogue: the gamma and scale programs, one variant per flavour each.
const ShaderProgramDescriptor *GammaShaderPrograms(int32_t *count);
const ShaderProgramDescriptor *ScaleShaderPrograms(int32_t *count);
// The merge of the host image and the effects (both linear light, two texture units) into
// display codes; its inputs are set while it is active.
const ShaderProgramDescriptor *MergeShaderPrograms(int32_t *count);
bool SetMergeShaderInputs(ShaderState &shaders, float displayGamma, bool withEffects, float effectsScaleS,
                          float effectsScaleT);

// "%d.%d.%d " with the driver's quirks; false when fewer than two fields parse.
bool ParseGLSLVersion(const char *text, GLSLVersion *version);
// Whether a variant's range admits the version.
bool VersionInRange(const GLSLVersion &version, const GLSLVersion &minimum,
                    const GLSLVersion &maximum);
// The flavour the rules give for the setting, acceleration and what GLEW reports.
struct GlewContextState;
int32_t ChooseShaderFlavour(uint32_t setting, bool gpu, const GlewContextState &gl);

struct OpenGLCapabilities;
bool GetSupportedGLSLVersion(ShaderState &shaders);
// The flavour for the context's setting and acceleration and what the current context offers.
bool DetermineShaderSupport(ShaderState &shaders, const OpenGLCapabilities &gl);
// Offers a catalogue list (copied) and selects its first variant that fits the context.
bool AddShaderProgram(ShaderState &shaders, const ShaderProgramDescriptor *descriptors, int32_t count);
ShaderProgramDescriptor *SelectedShaderProgram(ShaderState &shaders, int32_t name);
bool CreateShaderProgram(ShaderState &shaders, int32_t name);
bool MakeShaderProgramActive(ShaderState &shaders, int32_t name);
bool BindActiveShaderProgram(ShaderState &shaders);
bool UnBindActiveShaderProgram(ShaderState &shaders);
bool SetProxyShaderGamma(ShaderState &shaders);
void DestroyShaderProgram(ShaderState &shaders, ShaderProgramDescriptor *descriptor);
void DestroyAllShaderPrograms(ShaderState &shaders);
