// The fragment programs of the preview. Vertex processing stays fixed-function.
#include <GL/glew.h>

#include "gl/shader_programs.h"

namespace {

// Encodes linear light with the display curve (the sRGB curve), then raises each colour
// channel to the power g; GammaCorrection is (g, g, g, 1.0).
const char *const kGammaSource[] = {
    "uniform sampler2D tex;\n"
    "uniform vec4 GammaCorrection;\n"
    "void main()\n"
    "{\n"
    "    vec4 color = clamp(texture2D(tex, gl_TexCoord[0].st), 0.0, 1.0);\n"
    "    vec3 low = color.rgb * 12.92;\n"
    "    vec3 high = 1.055 * pow(color.rgb, vec3(1.0 / 2.4)) - 0.055;\n"
    "    vec3 encoded = mix(low, high, step(vec3(0.0031308), color.rgb));\n"
    "    gl_FragColor = pow(vec4(encoded, color.a), GammaCorrection);\n"
    "}\n"};

// Effect-shape textures hold 1/256 of their value so that 8-bit textures keep the faint
// outskirts; the program expands RGB again.
const char *const kScaleSourceGLSL[] = {
    "uniform sampler2D tex;\n"
    "const vec4 ScaleMultiplier = vec4(256.0f, 256.0f, 256.0f, 1.0f);\n"
    "void main()\n"
    "{\n"
    "    vec4 TextureColor = texture2D(tex, gl_TexCoord[0].xy);\n"
    "    gl_FragColor = clamp(TextureColor * gl_Color * ScaleMultiplier, 0.0f, 1.0f);\n"
    "}\n"};

const char *const kScaleSourceARB[] = {
    "uniform sampler2D tex;\n"
    "const vec4 ScaleMultiplier = vec4(256.0, 256.0, 256.0, 1.0);\n"
    "void main()\n"
    "{\n"
    "    vec4 TextureColor = texture2D(tex, gl_TexCoord[0].st);\n"
    "    gl_FragColor = clamp(TextureColor * gl_Color * ScaleMultiplier, 0.0, 1.0);\n"
    "}\n"};

// The host image's linear light (unit 0) is taken to its display code on the sRGB curve and
// to light on the display's power law; the effects' light (unit 1, at EffectsScale of the
// host's coordinates) is screened onto it there, d + s (1 - d), and the sum encoded again on
// that power law: what the final render writes for the pair.
const char *const kMergeSource[] = {
    "uniform sampler2D tex;\n"
    "uniform sampler2D effects;\n"
    "uniform float DisplayGamma;\n"
    "uniform float EffectsOn;\n"
    "uniform vec2 EffectsScale;\n"
    "void main()\n"
    "{\n"
    "    vec2 st = gl_TexCoord[0].st;\n"
    "    vec4 host = clamp(texture2D(tex, st), 0.0, 1.0);\n"
    "    vec3 low = host.rgb * 12.92;\n"
    "    vec3 high = 1.055 * pow(host.rgb, vec3(1.0 / 2.4)) - 0.055;\n"
    "    vec3 code = mix(low, high, step(vec3(0.0031308), host.rgb));\n"
    "    vec3 light = pow(code, vec3(DisplayGamma));\n"
    "    vec3 effect = EffectsOn * clamp(texture2D(effects, st * EffectsScale).rgb, 0.0, 1.0);\n"
    "    vec3 sum = light + effect * (1.0 - light);\n"
    "    gl_FragColor = vec4(pow(sum, vec3(1.0 / DisplayGamma)), host.a);\n"
    "}\n"};

constexpr GLSLVersion kMinimumVersion = {1, 10, 59};
constexpr GLSLVersion kAnyVersion = {-1, -1, -1};

constexpr ShaderProgramDescriptor FragmentProgram(int32_t name, int32_t flavour, const char *const *source) {
    ShaderProgramDescriptor descriptor;
    descriptor.name = name;
    descriptor.flavour = flavour;
    descriptor.minimumVersion = kMinimumVersion;
    descriptor.maximumVersion = kAnyVersion;
    descriptor.fragmentShaders[0] = ShaderEntry{GL_FRAGMENT_SHADER, source, 1, 0};
    descriptor.fragmentShaderCount = 1;
    return descriptor;
}

// Read-only: each context copies the lists it offers (ShaderState), with GL objects of its own.
constexpr ShaderProgramDescriptor kGammaPrograms[2] = {
    FragmentProgram(SHADER_PROGRAM_GAMMA, SHADER_TYPE_GLSL, kGammaSource),
    FragmentProgram(SHADER_PROGRAM_GAMMA, SHADER_TYPE_ARB, kGammaSource)};
constexpr ShaderProgramDescriptor kScalePrograms[2] = {
    FragmentProgram(SHADER_PROGRAM_SCALE, SHADER_TYPE_GLSL, kScaleSourceGLSL),
    FragmentProgram(SHADER_PROGRAM_SCALE, SHADER_TYPE_ARB, kScaleSourceARB)};
constexpr ShaderProgramDescriptor kMergePrograms[2] = {
    FragmentProgram(SHADER_PROGRAM_MERGE, SHADER_TYPE_GLSL, kMergeSource),
    FragmentProgram(SHADER_PROGRAM_MERGE, SHADER_TYPE_ARB, kMergeSource)};

}  // namespace

const ShaderProgramDescriptor *GammaShaderPrograms(int32_t *count) {
    *count = 2;
    return kGammaPrograms;
}

const ShaderProgramDescriptor *ScaleShaderPrograms(int32_t *count) {
    *count = 2;
    return kScalePrograms;
}

const ShaderProgramDescriptor *MergeShaderPrograms(int32_t *count) {
    *count = 2;
    return kMergePrograms;
}
