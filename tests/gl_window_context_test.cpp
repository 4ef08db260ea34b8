// Screen contexts on a real X window of a private Xvfb server, and the installer's analysis
// with and without a display. llvmpipe reports itself unaccelerated, so these tests turn on the
// switch that lets an unaccelerated renderer count as hardware where the window path is wanted.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "gl/drawing_settings.h"
#include "gl/hidden_context.h"
#include "gl/install_configuration.h"
#include "platform/registry_store.h"
#include "runtime/debug_log.h"
#include "gl_test_support.h"
#include "temp_environment.h"
#include "test_support.h"

namespace {

using testing_support::XvfbServer;

// One Xvfb server is shared by every test of the suite, while each test gets a fresh 64 x 32
// window on it.
class GLWindowContext : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // When Xvfb is missing, server_ stays null; SetUp then skips before using it.
        if (XvfbServer::Installed()) server_ = new XvfbServer;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        // Reached only when Xvfb is installed, so a null server_ or a server without a display
        // fails the test rather than skipping it.
        ASSERT_TRUE(server_ && server_->running()) << "Xvfb did not start";
        window_ = std::make_unique<testing_support::XTestWindow>(server_->display(), kWidth, kHeight);
        ASSERT_TRUE(window_->valid());
    }
    void TearDown() override {
        // The switch is turned off after each test, so a test that turned it on cannot change the
        // format choice of the next.
        SetUnacceleratedCountsAsHardware(false);
        window_.reset();
    }
    NativeWindow Window() const { return window_->native(); }

    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 32;
    static XvfbServer *server_;
    std::unique_ptr<testing_support::XTestWindow> window_;
};

XvfbServer *GLWindowContext::server_ = nullptr;

TEST_F(GLWindowContext, LlvmpipeWindowFormatsAreGenericWithoutTheSwitch) {
    PixelFormatDescriptor descriptor;
    bool gpu = true;
    ASSERT_GT(SelectPixelFormat(Window(), false, &descriptor, &gpu), 0);
    EXPECT_FALSE(gpu);
    EXPECT_EQ(descriptor.source, PIXELFORMAT_SOURCE_EGL);
}

TEST_F(GLWindowContext, DrawingSettingFourNeverPicksTheHardwareFormat) {
    SetUnacceleratedCountsAsHardware(true);
    PixelFormatDescriptor descriptor;
    bool gpu = false;
    ASSERT_GT(SelectPixelFormat(Window(), false, &descriptor, &gpu), 0);
    EXPECT_TRUE(gpu);
    EXPECT_EQ(descriptor.source, PIXELFORMAT_SOURCE_GLX);
    ASSERT_GT(SelectPixelFormat(Window(), true, &descriptor, &gpu), 0);
    EXPECT_FALSE(gpu);
    EXPECT_EQ(descriptor.source, PIXELFORMAT_SOURCE_EGL);
}

TEST_F(GLWindowContext, ScreenContextDrawsTheTestPictureOnTheWindow) {
    SetUnacceleratedCountsAsHardware(true);
    PixelFormatDescriptor descriptor;
    bool gpu = false;
    const int32_t format = SelectPixelFormat(Window(), false, &descriptor, &gpu);
    ASSERT_TRUE(gpu);
    // A screen context needs a format that draws to a window and is double-buffered; the swap
    // below depends on the back buffer.
    EXPECT_EQ(descriptor.flags & (PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER), PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER);
    OpenGLContext context = CreateScreenContext(Window(), ViewportRect{0, 0, kWidth, kHeight}, format, descriptor);
    ASSERT_EQ(context.type, OPENGLCONTEXT_SCREEN);
    EXPECT_EQ(GlewContextsInUse(), 1);

    testing_support::DrawTestPicture(kWidth, kHeight);
    // The back buffer holds the frame with its alpha...
    std::vector<uint8_t> pixels(size_t(kWidth * kHeight * 4));
    glReadBuffer(GL_BACK);
    // The back buffer is read before the swap, since its contents after a swap are not defined.
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(testing_support::CheckTestPicture(kWidth, kHeight,
                                                [&](int32_t x, int32_t y) {
                                                    // glReadPixels fills rows bottom-up, so window row y
                                                    // comes from row kHeight - 1 - y, as in BitmapPixel.
                                                    const uint8_t *p =
                                                        &pixels[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4];
                                                    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
                                                }),
              "");
    // ...and the swap puts it on the window, where the X server shows it.
    ASSERT_TRUE(PresentOpenGLFrame(context));
    // glFinish waits for the swap to complete before the X server is asked for pixels.
    glFinish();
    // withAlpha is false because the window on the 24-bit screen keeps no alpha and Pixel always
    // reports 255.
    EXPECT_EQ(testing_support::CheckTestPicture(
                  kWidth, kHeight, [&](int32_t x, int32_t y) { return window_->Pixel(x, y); }, false),
              "");

    // Releasing must undo all that creation set up: the context becomes invalid, no GLEW context
    // stays counted and none is current.
    ReleaseOpenGLContext(&context);
    EXPECT_EQ(context.type, OPENGLCONTEXT_INVALID);
    EXPECT_EQ(GlewContextsInUse(), 0);
    EXPECT_EQ(CurrentRenderingContext(), nullptr);
}

TEST_F(GLWindowContext, ScreenContextRefusesABitmapFormat) {
    PixelFormatDescriptor descriptor;
    bool gpu = false;
    // A bitmap format is asked for on purpose; CreateScreenContext must refuse it, log the reason
    // and leave no GLEW context counted.
    const int32_t format = SelectPixelFormat(Window(), true, &descriptor, &gpu);
    testing_support::ReportRecorder recorder;
    OpenGLContext context = CreateScreenContext(Window(), ViewportRect{0, 0, 8, 8}, format, descriptor);
    EXPECT_EQ(context.type, OPENGLCONTEXT_INVALID);
    EXPECT_TRUE(recorder.LogContains("CreateScreenContext():  Could not SetPixelFormat for OpenGL use."));
    EXPECT_EQ(GlewContextsInUse(), 0);
}

// vexolite install-config in a private configuration and data folder.
struct InstallRun {
    // Each run gets its own temporary folder for configuration, machine and data stores, so runs
    // neither read nor change the real ones.
    testing_support::TemporaryFolder home;
    int exitCode = -1;

    std::string Run(const std::string &environment) {
        // env -u DISPLAY removes any display first; the environment text follows it, so a DISPLAY=
        // in it sets one again for that run only.
        const std::string command = "env -u DISPLAY XDG_CONFIG_HOME=" + home.path() + "/config XDG_CONFIG_DIRS=" +
                                    home.path() + "/machine XDG_DATA_HOME=" + home.path() + "/data " +
                                    environment + " " VEXOLITE_CLI_PATH " install-config 3.0.0.0";
        // std::system returns the wait status, which is 0 only when the command exited with status
        // 0.
        exitCode = std::system(command.c_str());
        // Reads the machine store as text; if the file was never written, the stream is empty and
        // so is the result.
        std::ifstream store(home.path() + "/machine/Norvane/VexolitePro3/machine.reg");
        std::stringstream text;
        text << store.rdbuf();
        return text.str();
    }
    bool LogWritten() const {
        std::error_code error;
        // With the error_code overload, a missing data folder yields no entries instead of
        // throwing, and the result is false.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(home.path() + "/data", error))
            if (entry.path().filename() == "VexolitePro3_00.log") return true;
        return false;
    }
};

TEST(GLInstallConfiguration, WithoutDisplayStoresSoftwareRenderingAndTheVersion) {
    InstallRun run;
    const std::string store = run.Run("");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(store.find("[Software\\Norvane Software\\VexolitePro\\3.0\\OpenGLSettings]"), std::string::npos) << store;
    EXPECT_NE(store.find("\"OpenGLOptimizationSetting\"=dword:00000004"), std::string::npos) << store;
    EXPECT_NE(store.find("\"InstalledProductVersion\"=\"3.0.0.0\""), std::string::npos) << store;
    EXPECT_TRUE(run.LogWritten());
}

// A package installs without a display; the dialog's first start runs the analysis instead, but
// only while nothing is stored, so a choice made in the options dialog or by install-config stays.
TEST(GLFirstDialogStart, AnalysesOnlyWhileNoDrawingSettingIsStored) {
    testing_support::TemporaryFolder machine;
    // Points the machine store at an empty temporary folder, so the first call finds nothing
    // stored.
    testing_support::ScopedEnvironment machineRoot("XDG_CONFIG_DIRS", machine.path());
    const auto stored = [](const char *name) {
        return platform::ReadRegistryString(platform::RegistryRoot::LocalMachine, kOpenGLSettingsKey, name);
    };
    const auto setting = [] {
        return platform::ReadRegistryDword(platform::RegistryRoot::LocalMachine, kOpenGLSettingsKey,
                                           kOpenGLSettingValueName);
    };

    // With nothing stored, the analysis runs and returns true. It writes a setting between
    // OPTIMIZE_FOR_QUALITY and OPTIMIZE_NONE along with the product version, and loads that
    // setting into gOpenGLSettings.
    EXPECT_TRUE(ConfigureOpenGLOnFirstDialogStart());
    ASSERT_TRUE(setting().has_value());
    EXPECT_GE(*setting(), uint32_t(OPTIMIZE_FOR_QUALITY));
    EXPECT_LE(*setting(), uint32_t(OPTIMIZE_NONE));
    EXPECT_EQ(stored(kInstalledVersionValueName), ProductFileVersionText());
    EXPECT_EQ(gOpenGLSettings.setting, *setting());

    // Stores a different setting and an older version; the next call must find them, change
    // neither and return false.
    ASSERT_TRUE(platform::WriteRegistryDword(platform::RegistryRoot::LocalMachine, kOpenGLSettingsKey,
                                             kOpenGLSettingValueName, OPTIMIZE_FOR_COMPATIBILITY));
    ASSERT_TRUE(platform::WriteRegistryString(platform::RegistryRoot::LocalMachine, kOpenGLSettingsKey,
                                              kInstalledVersionValueName, "2.9"));
    EXPECT_FALSE(ConfigureOpenGLOnFirstDialogStart());
    EXPECT_EQ(setting(), uint32_t(OPTIMIZE_FOR_COMPATIBILITY));
    EXPECT_EQ(stored(kInstalledVersionValueName), "2.9");
}

TEST_F(GLWindowContext, InstallConfigurationOnAHardwareFormatChoosesQuality) {
    InstallRun run;
    const std::string store =
        run.Run("DISPLAY=" + server_->display() + " VEXOLITE_GL_UNACCELERATED_AS_HARDWARE=1");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(store.find("\"OpenGLOptimizationSetting\"=dword:00000001"), std::string::npos) << store;
    EXPECT_NE(store.find("\"InstalledProductVersion\"=\"3.0.0.0\""), std::string::npos) << store;
    // A stored choice the machine can honour is kept on the next installation.
    const std::string again = run.Run("DISPLAY=" + server_->display());
    EXPECT_NE(again.find("\"OpenGLOptimizationSetting\"=dword:00000004"), std::string::npos)
        << "without the hardware format a stored 1 becomes 4: " << again;
}

}  // namespace
