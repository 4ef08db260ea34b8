// The help as a user finds it, from outside: `vexolite edit` run from the build folder on an X
// server of the test's own with a window manager (openbox), keys sent with xdotool. F1 opens
// the build's manual (no installation needed) at the focused control's page, in a window wholly
// on a small screen; and the viewer's usage needs no display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "gl_test_support.h"
#include "temp_environment.h"

namespace {

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool Installed(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process with DISPLAY set and its standard error in `log`.
pid_t Spawn(const std::string &display, const std::string &log, const std::function<void()> &exec) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        if (!log.empty() && !freopen(log.c_str(), "w", stderr)) _exit(126);
        exec();
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

TEST(HelpEndToEnd, F1FromTheBuildFolderOpensTheManualAtTheControlsPageWhollyOnScreen) {
    if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("openbox")) GTEST_SKIP() << "needs Xvfb, xdotool, openbox";
    testing_support::XvfbServer x("1366x768x24");
    ASSERT_TRUE(x.running());
    testing_support::TemporaryFolder folder;
    const std::string field = folder.path() + "/field.tif";
    ASSERT_EQ(std::system((std::string(VEXOLITE_STARFIELD_PATH) + " " + field +
                           " --width 320 --height 240 --stars 30 --seed 5 --depth 8 >/dev/null 2>&1").c_str()), 0);
    const pid_t wm = Spawn(x.display(), "/dev/null", [] { execlp("openbox", "openbox", nullptr); });
    const std::string home = folder.path() + "/home", log = folder.path() + "/edit.log";
    const std::string output = folder.path() + "/out.tif";
    const pid_t edit = Spawn(x.display(), log, [&] {
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        execl(VEXOLITE_CLI_PATH, "vexolite", "edit", field.c_str(), "-o", output.c_str(), "-q", nullptr);
    });
    const std::string env = "DISPLAY=" + x.display() + " ";
    const auto find = [&](const std::string &title) {
        // A search that meets a window closing under it fails with BadWindow: it is made again.
        const std::string command = "timeout 60 sh -c \"until " + env + "xdotool search --sync --onlyvisible --name '" +
                                    title + "' > " + folder.path() + "/window 2>/dev/null; do sleep 0.1; done\"";
        if (std::system(command.c_str()) != 0) return std::string();
        const std::string found = Slurp(folder.path() + "/window");
        return found.substr(0, found.find('\n'));
    };
    const std::string dialog = find("^Vexolite Pro 3$");
    ASSERT_FALSE(dialog.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // A focuses the Angle slider; F1 asks for its page.
    ASSERT_EQ(std::system((env + "xdotool windowactivate --sync " + dialog + " key --delay 100 a F1 >/dev/null 2>&1").c_str()), 0);

    const std::string help = find("^Angle - Vexolite Pro 3 Help$");
    ASSERT_FALSE(help.empty()) << Slurp(log);
    // The client area and the frame's title bar above it lie within the 1366 x 768 screen.
    ASSERT_EQ(std::system((env + "xdotool getwindowgeometry --shell " + help + " > " + folder.path() + "/geometry").c_str()), 0);
    std::istringstream geometry(Slurp(folder.path() + "/geometry"));
    int values[4] = {-1, -1, -1, -1};
    for (std::string line; std::getline(geometry, line);)
        for (int i = 0; const char *key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
            if (line.rfind(key, 0) == 0) values[i] = std::stoi(line.substr(std::string(key).size()));
            ++i;
        }
    const auto [left, top, width, height] = values;
    EXPECT_GE(left, 0);
    EXPECT_GT(top, 10) << "room for the title bar";
    EXPECT_LE(left + width, 1366);
    EXPECT_LE(top + height, 768);

    // Escape cancels the dialog, whose end closes the viewer; nothing reported an X error.
    ASSERT_EQ(std::system((env + "xdotool windowactivate --sync " + dialog + " key Escape >/dev/null 2>&1").c_str()), 0);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(edit, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
    EXPECT_EQ(std::system((env + "xdotool search --name 'Vexolite Pro 3 Help' >/dev/null 2>&1").c_str()) == 0, false)
        << "the viewer outlived its run";
    const std::string errors = Slurp(log);
    EXPECT_EQ(errors.find("X Error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("BadWindow"), std::string::npos) << errors;
    Stop(edit);
    Stop(wm);
}

TEST(HelpViewerProgram, PrintsItsUsageWithoutADisplay) {
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= ") + VEXOLITE_HELP_PATH +
                                " --help 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    EXPECT_EQ(pclose(pipe), 0) << text;
    EXPECT_EQ(text.rfind("usage: vexolite-help", 0), 0u) << text;
}

}  // namespace
