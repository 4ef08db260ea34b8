// The shader programs: version parsing and variant selection without a context, then both
// flavours built, activated and drawn with on llvmpipe.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/shader_programs.h"
#include "gl_test_support.h"
#include "test_support.h"

namespace {

// Sets the texture width, the context width and the size of the arrays read back, so one pixel is
// read for each texel.
constexpr int32_t kWidth = 8;

// Destroys whatever the state held first, so calling it again replaces the catalogue instead of
// adding to it; any nonzero flavour is given both vertex and fragment capability.
void RegisterCatalogue(ShaderState &shaders, int32_t flavour, GLSLVersion supported) {
    DestroyAllShaderPrograms(shaders);
    shaders.flavour = flavour;
    shaders.capabilityFlags = flavour ? SHADER_CAPABILITY_VERTEX | SHADER_CAPABILITY_FRAGMENT : 0;
    shaders.supportedVersion = supported;
    // count is overwritten by each catalogue call before it is used, so one variable serves both
    // lists.
    int32_t count = 0;
    const ShaderProgramDescriptor *gamma = GammaShaderPrograms(&count);
    AddShaderProgram(shaders, gamma, count);
    const ShaderProgramDescriptor *scale = ScaleShaderPrograms(&count);
    AddShaderProgram(shaders, scale, count);
}

// The major and minor numbers are required and the patch is optional; "4" and "GLSL" fail because
// they lack the minor.
TEST(GLShaderVersions, ParsesDriverVersionStrings) {
    struct Case {
        const char *text;
        bool ok;
        GLSLVersion version;
    };
    // A missing patch defaults to 0, as "1.20 vendor text" gives 1.20.0 and ignores the trailing
    // words; "1.51" becomes 1.0.0, while "2.51" stays as written.
    const Case cases[] = {
        {"1.20 vendor text", true, {1, 20, 0}},
        {"1.10.58", true, {1, 10, 58}},
        {"4.50", true, {4, 50, 0}},
        {"1.51", true, {1, 0, 0}},  // some drivers' way of saying 1.0
        {"2.51", true, {2, 51, 0}},
        {"4", false, {}},
        {"GLSL", false, {}},
    };
    // A failed parse leaves the version unchecked, because its contents are not part of the rule
    // being tested.
    for (const Case &c : cases) {
        GLSLVersion version;
        ASSERT_EQ(ParseGLSLVersion(c.text, &version), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(version.major, c.version.major) << c.text;
        EXPECT_EQ(version.minor, c.version.minor) << c.text;
        EXPECT_EQ(version.patch, c.version.patch) << c.text;
    }
}

// The arguments are the version, then the low and high bounds; a -1 field in a bound matches any
// value there, so {1,20,8} lies under high {1,20,-1}, while {1,30,0} exceeds it at the minor
// field.
TEST(GLShaderVersions, RangesCompareFieldByFieldWithWildcards) {
    const GLSLVersion any{-1, -1, -1};
    EXPECT_TRUE(VersionInRange({1, 10, 59}, {1, 10, 59}, any));
    EXPECT_FALSE(VersionInRange({1, 10, 58}, {1, 10, 59}, any));
    EXPECT_TRUE(VersionInRange({1, 10, 0}, {1, 10, -1}, any));
    EXPECT_TRUE(VersionInRange({1, 0, 0}, {1, -1, -1}, any));
    EXPECT_FALSE(VersionInRange({1, 30, 0}, {1, 10, 59}, {1, 20, -1}));
    EXPECT_TRUE(VersionInRange({1, 20, 8}, {1, 10, 59}, {1, 20, -1}));
    EXPECT_FALSE(VersionInRange({-1, -1, -1}, {-1, -1, -1}, any));  // unknown matches nothing
}

TEST(GLShaderSelection, FlavourFollowsSettingAccelerationAndExtensions) {
    GlewContextState gl{};
    gl.version15 = true;
    EXPECT_EQ(ChooseShaderFlavour(OPTIMIZE_FOR_QUALITY, true, gl), SHADER_TYPE_NONE);
    gl.arbShadingLanguage100 = gl.arbShaderObjects = gl.arbVertexShader = gl.arbFragmentShader = true;
    EXPECT_EQ(ChooseShaderFlavour(OPTIMIZE_FOR_QUALITY, true, gl), SHADER_TYPE_ARB);
    gl.version20 = true;
    EXPECT_EQ(ChooseShaderFlavour(OPTIMIZE_FOR_SPEED, true, gl), SHADER_TYPE_GLSL);
    EXPECT_EQ(ChooseShaderFlavour(OPTIMIZE_FOR_COMPATIBILITY, true, gl), SHADER_TYPE_NONE);
    EXPECT_EQ(ChooseShaderFlavour(OPTIMIZE_NONE, true, gl), SHADER_TYPE_NONE);
    EXPECT_EQ(ChooseShaderFlavour(OPTIMIZE_FOR_QUALITY, false, gl), SHADER_TYPE_NONE);
}

// At GLSL 1.20 both programs have a GLSL variant; selectedList has four slots, matching names up
// to 3 as the log message below shows.
TEST(GLShaderSelection, VariantsAreChosenByFlavourAndGLSLVersion) {
    ShaderState shaders;
    RegisterCatalogue(shaders, SHADER_TYPE_GLSL, {1, 20, 0});
    ASSERT_NE(SelectedShaderProgram(shaders, SHADER_PROGRAM_GAMMA), nullptr);
    EXPECT_EQ(SelectedShaderProgram(shaders, SHADER_PROGRAM_GAMMA)->flavour, SHADER_TYPE_GLSL);
    EXPECT_EQ(SelectedShaderProgram(shaders, SHADER_PROGRAM_SCALE)->flavour, SHADER_TYPE_GLSL);
    EXPECT_EQ(SelectedShaderProgram(shaders, SHADER_PROGRAM_SCALE)->ordinal, 1);
    EXPECT_EQ(SelectedShaderProgram(shaders, 2), nullptr);  // the unassigned name in between
    EXPECT_EQ(shaders.selectedList.size(), 4u);

    // Registering again with the ARB flavour picks gamma's second variant instead.
    RegisterCatalogue(shaders, SHADER_TYPE_ARB, {1, 20, 0});
    EXPECT_EQ(SelectedShaderProgram(shaders, SHADER_PROGRAM_GAMMA)->ordinal, 2);

    // At 1.10.58 no variant is in range, so nothing is selected; create and activate fail, and
    // only activation logs the name.
    testing_support::ReportRecorder recorder;
    RegisterCatalogue(shaders, SHADER_TYPE_GLSL, {1, 10, 58});
    EXPECT_EQ(SelectedShaderProgram(shaders, SHADER_PROGRAM_GAMMA), nullptr);
    EXPECT_EQ(SelectedShaderProgram(shaders, SHADER_PROGRAM_SCALE), nullptr);
    EXPECT_FALSE(CreateShaderProgram(shaders, SHADER_PROGRAM_GAMMA));
    EXPECT_FALSE(MakeShaderProgramActive(shaders, SHADER_PROGRAM_SCALE));
    EXPECT_TRUE(recorder.LogContains("MakeShaderProgramActive() - Shader Program Name 3 is not recognized."));

    // The flavour that takes no shaders selects nothing, yet both lists are still kept as
    // available.
    RegisterCatalogue(shaders, SHADER_TYPE_NONE, {4, 50, 0});
    EXPECT_EQ(SelectedShaderProgram(shaders, SHADER_PROGRAM_GAMMA), nullptr);
    EXPECT_EQ(shaders.availableLists.size(), 2u);
    DestroyAllShaderPrograms(shaders);
    EXPECT_TRUE(shaders.availableLists.empty());
    EXPECT_TRUE(shaders.selectedList.empty());
}

// Asking for no program when none is active counts as success rather than an error.
TEST(GLShaderSelection, DeactivatingWithNothingActiveSucceeds) {
    ShaderState shaders;
    EXPECT_TRUE(MakeShaderProgramActive(shaders, SHADER_PROGRAM_NONE));
}

// The catalogue is shared by every context: a context's programs live in its own state, so
// building and destroying them leaves the catalogue and other contexts' states as they were.
TEST(GLShaderSelection, EachContextsProgramsAreItsOwn) {
    // Both states register the same catalogue, yet each receives its own descriptors, so changes
    // made in one stay out of the other and out of the catalogue's array.
    ShaderState first, second;
    RegisterCatalogue(first, SHADER_TYPE_GLSL, {1, 20, 0});
    RegisterCatalogue(second, SHADER_TYPE_GLSL, {1, 20, 0});
    ShaderProgramDescriptor *mine = SelectedShaderProgram(first, SHADER_PROGRAM_GAMMA);
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, SelectedShaderProgram(second, SHADER_PROGRAM_GAMMA));
    mine->programObject = 7;  // as if built in the first context
    mine->created = true;
    EXPECT_EQ(SelectedShaderProgram(second, SHADER_PROGRAM_GAMMA)->programObject, 0u);
    int32_t count = 0;
    EXPECT_EQ(GammaShaderPrograms(&count)[0].programObject, 0u);
    // Put back before the states go out of scope, because no context ever built object 7.
    mine->programObject = 0;
    mine->created = false;
}

// A context with the preview's shader set-up: accelerated quality setting on llvmpipe.
class GLShaderPrograms : public ::testing::TestWithParam<int32_t> {
protected:
    // DetermineShaderSupport reports the driver's flavour and GLSL version; the catalogue is then
    // registered again with the parameter's flavour at that version, so the ARB variants get drawn
    // with on the same driver.
    void SetUp() override {
        unsetenv("DISPLAY");
        scope_ = std::make_unique<testing_support::ScopedBitmapContext>(kWidth, 1);
        ASSERT_TRUE(scope_->valid());
        OpenGLCapabilities gl;
        gl.setting = OPTIMIZE_FOR_QUALITY;
        gl.GPUAcceleration = true;
        ASSERT_TRUE(DetermineShaderSupport(shaders_, gl));
        EXPECT_EQ(shaders_.flavour, SHADER_TYPE_GLSL);
        EXPECT_EQ(shaders_.supportedVersion.major, 4);
        RegisterCatalogue(shaders_, GetParam(), shaders_.supportedVersion);
    }
    // Programs are destroyed before the context is released, because their GL objects can only be
    // deleted while that context is current.
    void TearDown() override {
        DestroyAllShaderPrograms(shaders_);
        scope_.reset();
    }

    // Draws a texture of kWidth texels across the viewport and reads the red channel back.
    std::array<int, kWidth> DrawTexture(const uint8_t *rgba) {
        // Nearest filtering keeps each texel from blending with its neighbours, so each pixel read
        // back holds one texel's value.
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glEnable(GL_TEXTURE_2D);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(0, 0);
        glTexCoord2f(1, 0), glVertex2f(kWidth, 0);
        glTexCoord2f(1, 1), glVertex2f(kWidth, 1);
        glTexCoord2f(0, 1), glVertex2f(0, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDeleteTextures(1, &texture);
        // The frame must be presented before reading, because BitmapPixel reads the bitmap, not
        // the GL framebuffer; byte 2 of each BGRA pixel is red.
        EXPECT_TRUE(PresentOpenGLFrame(scope_->context()));
        std::array<int, kWidth> red{};
        for (int32_t x = 0; x < kWidth; ++x) red[size_t(x)] = testing_support::BitmapPixel(scope_->context(), x, 0)[2];
        return red;
    }

    std::unique_ptr<testing_support::ScopedBitmapContext> scope_;
    ShaderState shaders_;
};

// Linear light encoded with the sRGB curve, then raised to the uniform's power.
TEST_P(GLShaderPrograms, GammaProgramEncodesWithTheDisplayCurveThenRaisesToThePower) {
    // Red rises by 36 per texel, from 0 to 252; for texel 1, linear 0.141 encodes to about 0.412,
    // and raising that to 1/2.2 gives about 170.
    ASSERT_TRUE(CreateShaderProgram(shaders_, SHADER_PROGRAM_GAMMA));
    ASSERT_TRUE(MakeShaderProgramActive(shaders_, SHADER_PROGRAM_GAMMA));
    shaders_.proxyShaderGamma = 1.0f / 2.2f;
    ASSERT_TRUE(SetProxyShaderGamma(shaders_));
    uint8_t rgba[kWidth * 4];
    for (int x = 0; x < kWidth; ++x) {
        rgba[x * 4 + 0] = uint8_t(x * 36);
        rgba[x * 4 + 1] = rgba[x * 4 + 2] = 0;
        rgba[x * 4 + 3] = 200;
    }
    const auto red = DrawTexture(rgba);
    for (int x = 0; x < kWidth; ++x) {
        const double linear = x * 36 / 255.0;
        const double code = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        const double expected = 255.0 * std::pow(code, 1.0 / 2.2);
        EXPECT_NEAR(red[size_t(x)], expected, 1.0) << x;
    }
    // Deactivating must also clear the active pointer in the state, not only the GL binding.
    EXPECT_TRUE(MakeShaderProgramActive(shaders_, SHADER_PROGRAM_NONE));
    EXPECT_EQ(shaders_.active, nullptr);
}

// The draw colour's red of 0.5 scales red, so texel 1 gives 128 and texel 2 reaches 256 and is
// clamped to 255, as is every texel after it.
TEST_P(GLShaderPrograms, ScaleProgramExpandsRGBAndClamps) {
    ASSERT_TRUE(CreateShaderProgram(shaders_, SHADER_PROGRAM_SCALE));
    ASSERT_TRUE(MakeShaderProgramActive(shaders_, SHADER_PROGRAM_SCALE));
    // The gamma uniform belongs to program 1 only.
    EXPECT_FALSE(SetProxyShaderGamma(shaders_));
    glColor4f(0.5f, 1.0f, 1.0f, 1.0f);
    const uint8_t texels[kWidth * 4] = {0, 0, 0, 255, 1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255,
                                        4, 0, 0, 255, 5, 0, 0, 255, 10, 0, 0, 255, 255, 0, 0, 255};
    const auto red = DrawTexture(texels);
    // The colour goes back to white so that later draws in this context are not scaled.
    glColor4f(1, 1, 1, 1);
    for (int x = 0; x < kWidth; ++x) {
        const double expected = std::min(255.0, texels[x * 4] * 256.0 * 0.5);
        EXPECT_NEAR(red[size_t(x)], expected, 1.0) << x;
    }
    EXPECT_TRUE(MakeShaderProgramActive(shaders_, SHADER_PROGRAM_NONE));
}

// Destroying a program that is active must also unbind it, both in the state and in GL.
TEST_P(GLShaderPrograms, DestroyingTheActiveProgramUnbindsIt) {
    ASSERT_TRUE(CreateShaderProgram(shaders_, SHADER_PROGRAM_GAMMA));
    ASSERT_TRUE(MakeShaderProgramActive(shaders_, SHADER_PROGRAM_GAMMA));
    ShaderProgramDescriptor *gamma = SelectedShaderProgram(shaders_, SHADER_PROGRAM_GAMMA);
    DestroyShaderProgram(shaders_, gamma);
    EXPECT_FALSE(gamma->created);
    EXPECT_EQ(shaders_.active, nullptr);
    // current starts at -1, so the check shows that the query really wrote 0.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    // A variant that is no longer created cannot be activated, and says nothing about it.
    testing_support::ReportRecorder recorder;
    EXPECT_FALSE(MakeShaderProgramActive(shaders_, SHADER_PROGRAM_GAMMA));
    EXPECT_TRUE(recorder.messages().empty());
}

// Every shader test runs once per flavour, and the lambda names each run CoreGLSL or ARB.
INSTANTIATE_TEST_SUITE_P(BothFlavours, GLShaderPrograms, ::testing::Values(SHADER_TYPE_GLSL, SHADER_TYPE_ARB),
                         [](const ::testing::TestParamInfo<int32_t> &flavour) {
                             return flavour.param == SHADER_TYPE_GLSL ? std::string("CoreGLSL") : std::string("ARB");
                         });

}  // namespace
