// Bitmap contexts on Mesa with no X server: drawing, reading frames back, the GLEW context
// table, and the capability decisions made for real on llvmpipe.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/gl_errors.h"
#include "gl_test_support.h"
#include "test_support.h"

using testing_support::BitmapPixel;
using testing_support::ScopedBitmapContext;

namespace {

class GLBitmapContext : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("DISPLAY"); }  // nothing here may need an X server
};

TEST_F(GLBitmapContext, WithoutWindowOnlyTheSoftwareBitmapFormatIsOffered) {
    PixelFormatDescriptor descriptor;
    bool gpu = true;
    testing_support::ReportRecorder recorder;
    const int32_t format = SelectPixelFormat(NativeWindow{}, false, &descriptor, &gpu);
    ASSERT_GT(format, 0);
    EXPECT_FALSE(gpu);
    EXPECT_EQ(descriptor.source, PIXELFORMAT_SOURCE_EGL);
    EXPECT_EQ(descriptor.flags & (PFD_GENERIC_FORMAT | PFD_DRAW_TO_BITMAP | PFD_DOUBLEBUFFER),
              PFD_GENERIC_FORMAT | PFD_DRAW_TO_BITMAP);
    EXPECT_TRUE(recorder.LogContains("Getting number of pixel formats."));
    EXPECT_TRUE(recorder.LogContains("GPU Acceleration = No."));
}

TEST_F(GLBitmapContext, ClearedColourIsReadBackIntoTheBitmap) {
    testing_support::ReportRecorder recorder;
    ScopedBitmapContext scope(8, 4);
    ASSERT_TRUE(scope.valid());
    const OpenGLContext &context = scope.context();
    EXPECT_EQ(context.bitmapHeader.size, 124u);
    EXPECT_EQ(context.bitmapHeader.bitCount, 32);
    EXPECT_EQ(context.bitmapHeader.width, 8);
    EXPECT_EQ(context.bitmapHeader.height, 4);
    EXPECT_TRUE(recorder.LogContains("OpenGL Implementation for Rendering Context 0x"));
    EXPECT_TRUE(recorder.LogContains("GLEW_VERSION_X_X support is 4.40"));

    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(PresentOpenGLFrame(context));
    for (int32_t y : {0, 3})
        for (int32_t x : {0, 7}) {
            const auto bgra = BitmapPixel(context, x, y);
            EXPECT_EQ(bgra[0], 0);
            EXPECT_NEAR(bgra[1], 128, 1);
            EXPECT_EQ(bgra[2], 255);
            EXPECT_EQ(bgra[3], 255);
        }
}

TEST_F(GLBitmapContext, TexturedAndBlendedQuadsLandWhereTheViewportPutsThem) {
    ScopedBitmapContext scope(64, 32);
    ASSERT_TRUE(scope.valid());
    testing_support::DrawTestPicture(64, 32);
    ASSERT_TRUE(PresentOpenGLFrame(scope.context()));
    const std::string failures = testing_support::CheckTestPicture(
        64, 32, [&](int32_t x, int32_t y) { return BitmapPixel(scope.context(), x, y); });
    EXPECT_EQ(failures, "");
}

size_t ThreadsOfThisProcess() {
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Every context takes the driver up and its release takes it down again: after each of many
// cycles no driver thread is left running (they would outlive the module and crash the leak
// checker's stop of the world at exit).
TEST_F(GLBitmapContext, ManyContextsComeAndGoWithoutLeavingDriverThreads) {
    // The thread sanitizer starts a thread of its own with the first thread the process makes:
    // the count is taken after one cycle, and every later cycle must come back to it.
    { ScopedBitmapContext warmUp(32, 16); }
    const size_t threadsBefore = ThreadsOfThisProcess();
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        {
            ScopedBitmapContext scope(32, 16);
            ASSERT_TRUE(scope.valid());
            testing_support::DrawTestPicture(32, 16);
            ASSERT_TRUE(PresentOpenGLFrame(scope.context()));
            EXPECT_EQ(testing_support::CheckTestPicture(
                          32, 16, [&](int32_t x, int32_t y) { return BitmapPixel(scope.context(), x, y); }),
                      "");
        }
        ASSERT_EQ(ThreadsOfThisProcess(), threadsBefore);
    }
}

TEST_F(GLBitmapContext, ScreenBitmapIsRecreatedAtTheViewportSize) {
    PixelFormatDescriptor descriptor;
    bool gpu = true;
    const int32_t format = SelectPixelFormat(NativeWindow{}, true, &descriptor, &gpu);
    ContextBitmap screenBitmap;
    ASSERT_TRUE(CreateContextBitmap(2, 2, &screenBitmap));
    OpenGLContext context = CreateBitmapContext(ViewportRect{0, 0, 16, 12}, format, descriptor, &screenBitmap);
    ASSERT_EQ(context.type, OPENGLCONTEXT_BITMAP);
    EXPECT_EQ(screenBitmap.header.width, 16);
    EXPECT_EQ(screenBitmap.header.height, 12);
    EXPECT_EQ(context.bitmapBits, screenBitmap.bits.data);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(PresentOpenGLFrame(context));
    EXPECT_EQ(BitmapPixel(context, 15, 11)[0], 255);
    ReleaseOpenGLContext(&context);
    EXPECT_EQ(context.type, OPENGLCONTEXT_INVALID);
    EXPECT_NE(screenBitmap.bits.data, nullptr);  // the screen bitmap belongs to its owner
    DestroyContextBitmap(&screenBitmap);
}

TEST_F(GLBitmapContext, GlewTableHoldsFourContextsAndRefusesAFifth) {
    testing_support::ReportRecorder recorder;
    std::vector<std::unique_ptr<ScopedBitmapContext>> contexts;
    for (int i = 0; i < 4; ++i) {
        contexts.push_back(std::make_unique<ScopedBitmapContext>(4, 4));
        ASSERT_TRUE(contexts.back()->valid()) << i;
    }
    EXPECT_EQ(GlewContextsInUse(), 4);
    // The last one created is current; its slot answers.
    EXPECT_NE(glewGetContext(), nullptr);
    EXPECT_FALSE(CreateGLEWContext());
    EXPECT_TRUE(recorder.LogContains(
        "CreateGLEWContext() - A GLEW context for OpenGL rendering context 0x"));

    ScopedBitmapContext fifth(4, 4);
    EXPECT_FALSE(fifth.valid());
    EXPECT_TRUE(recorder.LogContains("CreateGLEWContext() - The GLEW context descriptor array is full."));

    // The refused context was undone, leaving no context current on this thread.
    EXPECT_EQ(CurrentRenderingContext(), nullptr);
    EXPECT_EQ(glewGetContext(), nullptr);
    EXPECT_TRUE(recorder.LogContains(
        "glewGetContext() - Failed to obtain OpenGL rendering context from current context."));
    contexts.pop_back();
    EXPECT_EQ(GlewContextsInUse(), 3);
    contexts.clear();
    EXPECT_EQ(GlewContextsInUse(), 0);
}

TEST_F(GLBitmapContext, ReleasingAnInvalidContextIsReported) {
    testing_support::ReportRecorder recorder;
    OpenGLContext invalid;
    ReleaseOpenGLContext(&invalid);
    EXPECT_TRUE(recorder.LogContains("ReleaseOpenGLContext() - Invalid OpenGLContext specified."));
}

TEST_F(GLBitmapContext, LlvmpipeAloneGivesTheLimitedCapabilities) {
    ScopedBitmapContext scope(16, 16);
    ASSERT_TRUE(scope.valid());
    testing_support::ReportRecorder recorder;
    OpenGLCapabilities gl;
    gl.setting = OPTIMIZE_FOR_QUALITY;
    gl.GPUAcceleration = false;
    ASSERT_TRUE(InitializeOpenGLDrawingSettings(gl));
    EXPECT_EQ(gl.vendor, VENDOR_OTHER);  // "Mesa/X.org" has no blank after MESA
    EXPECT_TRUE(gl.fboSupportDetermined);
    EXPECT_FALSE(gl.UseFrameBufferObjects);
    EXPECT_EQ(gl.maxSamples, 0);
    EXPECT_TRUE(gl.MustUsePowerOfTwoSizedTextures);
    EXPECT_FALSE(UseShaderProgram(gl));
    EXPECT_FALSE(UseVertexBufferObjects(gl));
    EXPECT_GE(gl.maxTextureSize, 2048);
    EXPECT_STRNE(gl.openGLVersion, "");
    // Without framebuffer objects only the texture is tried: llvmpipe stores plain GL_RGBA at
    // the depth of the data type it is given.
    EXPECT_EQ(gl.textureFormat8.internalFormat, uint32_t(GL_RGBA));
    EXPECT_EQ(gl.textureFormat8.bytesPerPixel, 4u);
    EXPECT_EQ(gl.textureFormat16.internalFormat, uint32_t(GL_RGBA));
    EXPECT_EQ(gl.textureFormat16.dataType, uint32_t(GL_UNSIGNED_SHORT));
    EXPECT_EQ(gl.textureFormat16.bytesPerPixel, 8u);
    EXPECT_EQ(gl.textureFormat32.dataType, uint32_t(GL_FLOAT));
    EXPECT_EQ(gl.textureFormat32.bytesPerPixel, 16u);
    // Without acceleration the working format is the 8-bit one.
    EXPECT_EQ(WorkingTextureFormat(gl).internalFormat, gl.textureFormat8.internalFormat);
    EXPECT_TRUE(recorder.LogContains("\tUseOffscreenBitmap = true\n"));
    EXPECT_TRUE(recorder.LogContains("16 bit color: Format = GL_RGBA, Pixel Depth = 8 bytes, Data Type = GL_UNSIGNED_SHORT"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBitmapContext, AcceleratedQualitySettingUsesFramebuffersAndSixteenBitTextures) {
    ScopedBitmapContext scope(16, 16);
    ASSERT_TRUE(scope.valid());
    OpenGLCapabilities gl;
    gl.setting = OPTIMIZE_FOR_QUALITY;
    gl.GPUAcceleration = true;
    ASSERT_TRUE(InitializeOpenGLDrawingSettings(gl));
    EXPECT_TRUE(gl.UseFrameBufferObjects);
    EXPECT_EQ(gl.multisampleMode, MULTISAMPLE_TEXTURE);  // GL 4.5 with multisampling
    EXPECT_GT(gl.maxSamples, 1);
    EXPECT_FALSE(gl.MustUsePowerOfTwoSizedTextures);
    EXPECT_TRUE(UseShaderProgram(gl));
    EXPECT_TRUE(UsePixelBufferObjects(gl));
    EXPECT_TRUE(UseMipMappedTextures(gl));
    // A renderbuffer of plain GL_RGBA stays 8-bit, so the framebuffer test moves 16-bit colour
    // on to the half-float format.
    EXPECT_EQ(gl.textureFormat16.internalFormat, uint32_t(GL_RGBA16F));
    const OpenGLTextureFormat working = WorkingTextureFormat(gl);
    EXPECT_EQ(working.internalFormat, uint32_t(GL_RGBA16F));
    EXPECT_EQ(working.dataType, uint32_t(GL_HALF_FLOAT));
}

TEST_F(GLBitmapContext, OpenGLErrorsAreLoggedWithTheirText) {
    ScopedBitmapContext scope(4, 4);
    ASSERT_TRUE(scope.valid());
    testing_support::ReportRecorder recorder;
    glEnable(0x1234);  // not a capability
    EXPECT_TRUE(REPORT_GL_ERROR("Debug:  Unexpected Error", "Step %d failed.", 7));
    EXPECT_TRUE(recorder.LogContains(
        ": OpenGL Error: 'An invalid enumeration was specified' : 'Debug:  Unexpected Error' - 'Step 7 failed.'"));
    EXPECT_FALSE(REPORT_GL_ERROR("Debug:  Unexpected Error", "%s", "nothing pending"));
}

}  // namespace
