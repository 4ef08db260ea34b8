// The two fragment programs of the preview. Vertex processing stays fixed-function.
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

constexpr GLSLVersion kMinimumVersion = {1, 10, 59};
constexpr GLSLVersion kAnyVersion = {-1, -1, -1};

ShaderProgramDescriptor FragmentProgram(int32_t name, int32_t flavour, const char *const *source) {
    ShaderProgramDescriptor descriptor;
    descriptor.name = name;
    descriptor.flavour = flavour;
    descriptor.minimumVersion = kMinimumVersion;
    descriptor.maximumVersion = kAnyVersion;
    descriptor.fragmentShaders[0] = ShaderEntry{GL_FRAGMENT_SHADER, source, 1, 0};
    descriptor.fragmentShaderCount = 1;
    return descriptor;
}

ShaderProgramDescriptor gGammaPrograms[2];
ShaderProgramDescriptor gScalePrograms[2];

}  // namespace

ShaderProgramDescriptor *GammaShaderPrograms(int32_t *count) {
    // Rebuilt on every request so that a catalogue torn down earlier starts clean.
    gGammaPrograms[0] = FragmentProgram(SHADER_PROGRAM_GAMMA, SHADER_TYPE_GLSL, kGammaSource);
    gGammaPrograms[1] = FragmentProgram(SHADER_PROGRAM_GAMMA, SHADER_TYPE_ARB, kGammaSource);
    *count = 2;
    return gGammaPrograms;
}

ShaderProgramDescriptor *ScaleShaderPrograms(int32_t *count) {
    gScalePrograms[0] = FragmentProgram(SHADER_PROGRAM_SCALE, SHADER_TYPE_GLSL, kScaleSourceGLSL);
    gScalePrograms[1] = FragmentProgram(SHADER_PROGRAM_SCALE, SHADER_TYPE_ARB, kScaleSourceARB);
    *count = 2;
    return gScalePrograms;
}
