// vexolite edit on an X server of the test's own, on each drawing path of the preview: the
// window path (the render thread draws and swaps on the preview's own X window through GLX)
// and the bitmap path (frames read back and painted by the window). Either way the first frame
// reaches the screen: the X server shows the field's stars in the preview. llvmpipe counts as
// unaccelerated, so the window path needs the switch that lets it count as hardware, as an
// accelerated driver does by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "gl_test_support.h"
#include "log_file_reader.h"
#include "temp_environment.h"

namespace {

using testing_support::XvfbServer;

struct DrawingPath {
    const char *name;
    const char *unacceleratedAsHardware;  // the switch's value
    const char *logged;                   // the render thread's choice in the debug log
};

void PrintTo(const DrawingPath &path, std::ostream *out) { *out << path.name; }

class DialogDrawingPath : public ::testing::TestWithParam<DrawingPath> {};

TEST_P(DialogDrawingPath, TheFirstFrameReachesTheScreen) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.running());
    testing_support::TemporaryFolder home;
    const std::string output = home.path() + "/never.tif";
    // The probe starts the command, waits for the dialog's window and for stars in its
    // preview, then ends it; it fails when either does not come within 30 s.
    const std::string command =
        "env -u QT_QPA_PLATFORM DISPLAY=" + server.display() + " XDG_CONFIG_HOME=" + home.path() +
        "/config XDG_DATA_HOME=" + home.path() + "/data VEXOLITE_GL_UNACCELERATED_AS_HARDWARE=" +
        GetParam().unacceleratedAsHardware + " " VEXOLITE_OPEN_PROBE_PATH " 'Vexolite Pro 3' -- " VEXOLITE_CLI_PATH
        " edit " VEXOLITE_SOURCE_DIR "/samples/starfield.tif -o " + output + " -q >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "no window, or no frame on the screen";
    const std::string log =
        testing_support::ReadLogText(home.path() + "/data/Norvane/VexolitePro3/Logs/VexolitePro3_00.log");
    EXPECT_NE(log.find(std::string("GPU Acceleration = ") + GetParam().logged + "."), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Paths, DialogDrawingPath,
                         ::testing::Values(DrawingPath{"WindowPath", "1", "Yes"}, DrawingPath{"BitmapPath", "0", "No"}),
                         [](const ::testing::TestParamInfo<DrawingPath> &path) { return std::string(path.param.name); });

}  // namespace
