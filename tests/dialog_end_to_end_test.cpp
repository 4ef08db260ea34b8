// vexolite edit driven from outside as a user would: a real window on an X server of the
// test's own (Xvfb), keys sent with xdotool. OK writes exactly what vexolite apply writes with
// the same two settings; Escape writes nothing and exits with 4; under a window manager that
// frames the window, runs ended with OK leave the dialog where and as large as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <QPointF>
#include <QRect>
#include <cmath>
#include <regex>

#include "files/image_files.h"
#include "gl_test_support.h"
#include "test_support.h"
#include "log_file_reader.h"
#include "temp_environment.h"

namespace {

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool Installed(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}


// A window manager on the test's server (openbox): it frames and places the dialog as on a
// desktop. It is running once it has set its check window on the root.
class WindowManager {
public:
    WindowManager(const std::string &display, const std::string &home) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("openbox", "openbox", "--sm-disable", nullptr);
            _exit(127);
        }
        const std::string check = "DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'";
        for (int i = 0; i < 100 && !running_; ++i) {
            running_ = std::system(check.c_str()) == 0;
            if (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return running_; }

private:
    pid_t pid_ = -1;
    bool running_ = false;
};

class DialogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        field_ = folder_.path() + "/field.tif";
        ASSERT_EQ(std::system((std::string(VEXOLITE_STARFIELD_PATH) + " " + field_ +
                               " --width 480 --height 320 --stars 80 --seed 11 --depth 8 >/dev/null 2>&1").c_str()), 0);
    }

    // Runs `vexolite edit` in a fresh user folder, sends the keys once the window is there
    // ("signal:N" sends signal N to the process instead), and returns the exit code.
    // "click:X,Y" clicks the preview at the image point (X, Y), the image fitted in view;
    // "size:W,H" sizes the window; "focus:TITLE" gives the window of that title the focus.
    int Edit(const std::string &output, const std::vector<std::string> &keys, const std::string &input = {}) {
        const std::string home = folder_.path() + "/edit-home";
        const std::string env = "DISPLAY=" + x_.display() + " XDG_CONFIG_HOME=" + home + "/config XDG_DATA_HOME=" + home +
                                "/data QT_QPA_PLATFORM= ";
        pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", x_.display().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            unsetenv("QT_QPA_PLATFORM");
            if (windowPath_) setenv("VEXOLITE_GL_UNACCELERATED_AS_HARDWARE", "1", 1);
            if (!std::freopen((folder_.path() + "/edit-stderr").c_str(), "w", stderr)) _exit(126);
            execl(VEXOLITE_CLI_PATH, "vexolite", "edit", (input.empty() ? field_ : input).c_str(), "-o", output.c_str(),
                  "-q", nullptr);
            _exit(127);
        }
        // Only a mapped window can take the focus: a named but unmapped one fails with BadMatch.
        // A search that meets a window closing under it fails with BadWindow: it is made again.
        const std::string find = "until " + env + "xdotool search --sync --onlyvisible --name '^Vexolite Pro 3$' > " +
                                 folder_.path() + "/window 2>/dev/null; do sleep 0.1; done";
        EXPECT_EQ(std::system(("timeout 60 sh -c \"" + find + "\"").c_str()), 0);
        std::string window = Slurp(folder_.path() + "/window");
        window = window.substr(0, window.find('\n'));
        EXPECT_EQ(std::system((env + "xdotool windowfocus --sync " + window + " >/dev/null 2>&1").c_str()), 0);
        // Let the dialog settle (analysis, first frame) before typing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const std::string geometry = folder_.path() + "/geometry";
        std::system((env + "xdotool getwindowgeometry " + window + " > " + geometry + " 2>/dev/null").c_str());
        shownGeometry_ = Slurp(geometry);
        for (const std::string &key : keys) {
            if (key.rfind("signal:", 0) == 0) {
                kill(pid, std::stoi(key.substr(7)));
                continue;
            }
            if (key.rfind("focus:", 0) == 0) {
                const std::string command = "until " + env + "xdotool search --sync --onlyvisible --name '^" +
                                            key.substr(6) + "$' windowfocus --sync >/dev/null 2>&1; do sleep 0.1; done";
                EXPECT_EQ(std::system(("timeout 20 sh -c \"" + command + "\"").c_str()), 0) << key;
                continue;
            }
            if (key.rfind("size:", 0) == 0) {
                const std::string size = key.substr(5);
                const std::string command = "xdotool windowsize --sync " + window + " " + size.substr(0, size.find(',')) +
                                            " " + size.substr(size.find(',') + 1);
                EXPECT_EQ(std::system((env + command).c_str()), 0) << key;
                continue;
            }
            if (key.rfind("click:", 0) == 0) {
                const QPointF at = PreviewPoint(env, window, input.empty() ? field_ : input, key.substr(6));
                const std::string click = "xdotool mousemove --sync " + std::to_string(int(at.x())) + " " +
                                          std::to_string(int(at.y())) + " click 1";
                EXPECT_EQ(std::system((env + click).c_str()), 0) << key;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                continue;
            }
            const std::string command = key.rfind("type:", 0) == 0
                                            ? "xdotool type --delay 60 '" + key.substr(5) + "'"
                                            : "xdotool key --delay 60 " + key;
            EXPECT_EQ(std::system((env + command).c_str()), 0) << key;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        int status = 0;
        for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The screen point of image point "X,Y" of `image` in the preview, whose own X window is
    // the dialog's largest child; the image is fitted into it less a one-pixel frame, centred.
    QPointF PreviewPoint(const std::string &env, const std::string &window, const std::string &image,
                         const std::string &point) {
        const std::string children = folder_.path() + "/children";
        std::system((env + "xwininfo -children -id " + window + " > " + children + " 2>/dev/null").c_str());
        const std::string listing = Slurp(children);
        const std::regex geometry(R"((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))");
        QRect preview;
        for (std::sregex_iterator it(listing.begin(), listing.end(), geometry), end; it != end; ++it) {
            const QRect r(std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[1]), std::stoi((*it)[2]));
            if (r.width() * r.height() > preview.width() * preview.height()) preview = r;
        }
        EXPECT_FALSE(preview.isEmpty()) << listing;
        hostkit::Document document;
        std::string error;
        EXPECT_TRUE(ReadImageFile(image, document, error)) << error;
        const double x = std::stod(point), y = std::stod(point.substr(point.find(',') + 1));
        const int viewWidth = preview.width() - 2, viewHeight = preview.height() - 2;
        const double zoom = std::min(double(viewWidth) / document.width, double(viewHeight) / document.height);
        const int scaledWidth = int(std::floor(document.width * zoom + 1e-10));
        const int scaledHeight = int(std::floor(document.height * zoom + 1e-10));
        return QPointF(preview.x() + 1 + (viewWidth - scaledWidth) / 2 + x * zoom,
                       preview.y() + 1 + (viewHeight - scaledHeight) / 2 + y * zoom);
    }

    testing_support::TemporaryFolder folder_;
    testing_support::XvfbServer x_;
    std::string shownGeometry_;  // the dialog's window as xdotool saw it once it settled
    bool windowPath_ = false;    // the render thread draws on the preview's own X window
    std::string field_;
};

TEST_F(DialogEndToEnd, OkWritesWhatApplyWritesWithTheSameSettings) {
    const std::string edited = folder_.path() + "/edited.tif", applied = folder_.path() + "/applied.tif";
    // I and A focus Intensity and Angle with their text selected; Return presses OK.
    ASSERT_EQ(Edit(edited, {"i", "type:80", "a", "type:12.5", "Return"}), 0);
    const std::string home = folder_.path() + "/apply-home";
    const std::string apply = "XDG_CONFIG_HOME=" + home + "/config XDG_DATA_HOME=" + home + "/data " +
                              VEXOLITE_CLI_PATH + " apply " + field_ + " -o " + applied +
                              " -q --set intensity=80 --set angle=12.5";
    ASSERT_EQ(std::system(apply.c_str()), 0);
    const std::string a = Slurp(edited), b = Slurp(applied);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the dialog's output differs from apply --set";
}

TEST_F(DialogEndToEnd, EscapeWritesNothingAndExitsWithFour) {
    const std::string output = folder_.path() + "/never.tif";
    EXPECT_EQ(Edit(output, {"type:7", "Escape"}), 4);
    EXPECT_FALSE(std::filesystem::exists(output));
}

// OK pressed twice (Return, then Return and Space while the render runs on a large frame): the
// progress window has no default button, so the second press never cancels; the file is written.
TEST_F(DialogEndToEnd, EnterPressedTwiceAfterOkWritesTheFile) {
    const std::string large = folder_.path() + "/large.tif";
    ASSERT_EQ(std::system((std::string(VEXOLITE_STARFIELD_PATH) + " " + large +
                           " --width 3000 --height 2000 --stars 400 --seed 5 --depth 16 >/dev/null 2>&1").c_str()), 0);
    const std::string output = folder_.path() + "/twice.tif";
    EXPECT_EQ(Edit(output, {"Return", "Return", "space"}, large), 0);
    EXPECT_TRUE(std::filesystem::exists(output));
}

// A file whose header reads but whose pixels are cut off: the window opens before the pixels
// are read; the failed read is shown in a box that stays until answered (Return), the dialog
// closes, nothing is written, and the file's own error is on stderr.
TEST_F(DialogEndToEnd, AFileWhosePixelsCannotBeReadAfterTheWindowShowsWritesNothing) {
    const std::string cut = folder_.path() + "/cut.tif";
    testing_support::WriteGrayTiffCutInsideThePixels(cut, 64, 1000);  // a quarter of the pixel bytes
    const std::string output = folder_.path() + "/never.tif";
    EXPECT_EQ(Edit(output, {"focus:Error - Exiting Plug-in", "Return"}, cut), 1);
    EXPECT_FALSE(std::filesystem::exists(output));
    const std::string errors = Slurp(folder_.path() + "/edit-stderr");
    EXPECT_NE(errors.find(cut + ": cannot read the image data; the file may be truncated or damaged"), std::string::npos)
        << errors;
}

// A terminal's hang-up or a kill while the dialog is open ends it as Cancel does.
TEST_F(DialogEndToEnd, TerminationSignalsCloseTheDialogAsCancelDoes) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        const std::string output = folder_.path() + "/never.tif";
        EXPECT_EQ(Edit(output, {"type:7", "signal:" + std::to_string(signal)}), 4) << signal;
        EXPECT_FALSE(std::filesystem::exists(output)) << signal;
    }
}

// Under a window manager the window's frame must not be added to the size each run: three
// runs ended with OK show the dialog at the same place and size.
TEST_F(DialogEndToEnd, OkRunsUnderAWindowManagerKeepTheDialogsPlaceAndSize) {
    if (!Installed("openbox") || !Installed("xprop")) GTEST_SKIP() << "needs openbox and xprop";
    WindowManager manager(x_.display(), folder_.path());
    ASSERT_TRUE(manager.running());
    const std::string output = folder_.path() + "/edited.tif";
    std::vector<std::string> shown;
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(Edit(output, {"Return"}), 0) << run;
        ASSERT_NE(shownGeometry_.find("Geometry:"), std::string::npos) << shownGeometry_;
        shown.push_back(shownGeometry_.substr(shownGeometry_.find("Position:")));
        EXPECT_EQ(shown[size_t(run)], shown[0]) << "run " << run;
    }
}

// The light the effects add to an image: the sum over every sample of output minus input.
double AddedLight(const std::string &input, const std::string &output) {
    hostkit::Document in, out;
    std::string error;
    EXPECT_TRUE(ReadImageFile(input, in, error)) << error;
    EXPECT_TRUE(ReadImageFile(output, out, error)) << error;
    EXPECT_EQ(in.pixels.size(), out.pixels.size());
    const auto *a = reinterpret_cast<const uint8_t *>(in.pixels.data());
    const auto *b = reinterpret_cast<const uint8_t *>(out.pixels.data());
    double sum = 0;
    for (size_t i = 0; i < in.pixels.size() && i < out.pixels.size(); ++i) sum += double(b[i]) - double(a[i]);
    return sum;
}

// The edit tool opens the one star with effects of a yellow star field; Move Left / Right
// typed to 4 pixels and Accept Edit, then OK: the star's effects moved but add the same light
// as when it is opened and accepted unmoved (an edit that set the largest channel to the
// brightness took about a fifth of it away). An edited star keeps its effects whatever the
// Quantity, so both runs open it.
TEST_F(DialogEndToEnd, EditorMoveKeepsTheStarsBrightness) {
    if (!Installed("openbox") || !Installed("xprop") || !Installed("xwininfo"))
        GTEST_SKIP() << "needs openbox, xprop and xwininfo";
    WindowManager manager(x_.display(), folder_.path());
    ASSERT_TRUE(manager.running());
    const std::string field = folder_.path() + "/yellow.tif";
    ASSERT_EQ(std::system((std::string(VEXOLITE_STARFIELD_PATH) + " " + field +
                           " --width 480 --height 320 --stars 2 --seed 12 --depth 8 >/dev/null 2>&1").c_str()), 0);
    // The star with effects, from the filter's own listing.
    const std::string listing = folder_.path() + "/stars.csv";
    ASSERT_EQ(std::system((std::string(VEXOLITE_CLI_PATH) + " stars " + field + " --format csv --quantity 50 > " + listing).c_str()), 0);
    std::string stars = Slurp(listing);
    stars = stars.substr(stars.find('\n') + 1);
    ASSERT_FALSE(stars.empty());
    ASSERT_EQ(stars.find('\n'), stars.size() - 1) << "one star with effects: " << stars;
    const std::string star = stars.substr(0, stars.find(',', stars.find(',') + 1));

    const std::string edited = folder_.path() + "/edited.tif", opened = folder_.path() + "/opened.tif";
    ASSERT_EQ(Edit(edited, {"asterisk", "click:" + star, "l", "type:4", "Return", "Return"}, field), 0);
    ASSERT_EQ(Edit(opened, {"asterisk", "click:" + star, "Return", "Return"}, field), 0);
    EXPECT_NE(Slurp(edited), Slurp(opened)) << "the star did not move";
    const double moved = AddedLight(field, edited), unmoved = AddedLight(field, opened);
    ASSERT_GT(unmoved, 0);
    EXPECT_NEAR(moved / unmoved, 1.0, 0.01) << moved << " against " << unmoved;
}

// On the window path every size change waits for the render thread's swap to end and holds
// the next one back until the X server has the new size: sizing the window again and again
// while frames come neither hangs the dialog nor loses the frames after it.
TEST_F(DialogEndToEnd, SizingOnTheWindowPathKeepsTheDialogResponsive) {
    if (!Installed("openbox") || !Installed("xprop")) GTEST_SKIP() << "needs openbox and xprop";
    WindowManager manager(x_.display(), folder_.path());
    ASSERT_TRUE(manager.running());
    windowPath_ = true;
    const std::string output = folder_.path() + "/sized.tif";
    std::vector<std::string> keys;
    for (int i = 0; i < 8; ++i) keys.push_back("size:" + std::to_string(1180 + 10 * (i % 4)) + "," + std::to_string(740 + 5 * i));
    keys.push_back("Return");
    ASSERT_EQ(Edit(output, keys), 0);
    EXPECT_TRUE(std::filesystem::exists(output));
    const std::string log = testing_support::ReadLogText(folder_.path() + "/edit-home/data/Norvane/VexolitePro3/Logs/VexolitePro3_00.log");
    EXPECT_NE(log.find("GPU Acceleration = Yes."), std::string::npos) << "not on the window path";
}

}  // namespace
