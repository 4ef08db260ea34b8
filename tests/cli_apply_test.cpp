// vexolite apply as a user runs it: the progress bar on a terminal, nothing of it in a pipe,
// and Ctrl+C stopping the filter without writing the output.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class CliApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer that
        // data() gives.
        std::string pattern = (fs::temp_directory_path() / "vexolite-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }

    // A failing ASSERT here returns only from this helper; the calling test goes on.
    void MakeStarfield(const std::string &name, const std::string &size) {
        const std::string command = std::string("'") + VEXOLITE_STARFIELD_PATH + "' '" + PathOf(name) +
                                    "' " + size + " --stars 20 --depth 8 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    fs::path folder_;
};

// Runs `vexolite apply IN -o OUT` with stderr on a pseudo-terminal. Once the progress bar has
// appeared it sends SIGINT when `interrupt` is set. Returns the exit status and what the
// terminal showed.
int ApplyOnTerminal(const std::string &in, const std::string &out, bool interrupt,
                    std::string &shown) {
    // A pseudo-terminal makes the child's stderr a terminal so the progress bar is drawn. O_NOCTTY
    // keeps the test process from taking it as its controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    // ptsname returns a static buffer, so its name is copied before fork.
    const std::string slaveName = ptsname(master);
    const pid_t child = fork();
    // In the child, stderr goes to the terminal and stdout is discarded, so only what the program
    // shows on stderr is captured.
    if (child == 0) {
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(slave, STDERR_FILENO);
        dup2(devNull, STDOUT_FILENO);
        execl(VEXOLITE_CLI_PATH, VEXOLITE_CLI_PATH, "apply", in.c_str(), "-o", out.c_str(),
              static_cast<char *>(nullptr));
        // If execl fails, _exit ends the child without running the parent's exit handlers or the
        // test framework.
        _exit(127);
    }
    bool interrupted = false;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // Reading stops once a minute passes without output or poll fails.
        if (poll(&ready, 1, 60000) <= 0) break;
        char buffer[256];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has closed the terminal
        shown.append(buffer, size_t(got));
        // The first '%' means the bar has appeared. SIGINT is sent only once.
        if (interrupt && !interrupted && shown.find('%') != std::string::npos) {
            kill(child, SIGINT);
            interrupted = true;
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 1000 plus the signal number, which no normal exit code can
    // equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST_F(CliApplyTest, CtrlCStopsTheFilterAndWritesNothing) {
    // The large image keeps the filter running long enough for the interrupt to arrive during it.
    MakeStarfield("in.tif", "--width 2560 --height 2048");
    std::string shown;
    EXPECT_EQ(ApplyOnTerminal(PathOf("in.tif"), PathOf("out.tif"), true, shown), 4) << shown;
    EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
    EXPECT_NE(shown.find("Cancelled; nothing was written."), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(PathOf("out.tif")));
    // Only the input is left in the folder, so no temporary file stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(CliApplyTest, ProgressBarOnlyOnATerminal) {
    MakeStarfield("in.tif", "--width 64 --height 48");
    std::string shown;
    EXPECT_EQ(ApplyOnTerminal(PathOf("in.tif"), PathOf("tty.tif"), false, shown), 0) << shown;
    EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
    // A '%' followed by a carriage return shows the bar line was returned to its start when the
    // run ended.
    EXPECT_NE(shown.find("%\r"), std::string::npos) << "the bar is cleared at the end: " << shown;
    EXPECT_TRUE(fs::exists(PathOf("tty.tif")));

    // Run through a shell with stderr redirected to a file, so stderr is no terminal and must stay
    // empty.
    const std::string command = std::string("'") + VEXOLITE_CLI_PATH + "' apply '" + PathOf("in.tif") +
                                "' -o '" + PathOf("pipe.tif") + "' >/dev/null 2>'" + PathOf("err.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream errors(PathOf("err.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errors), {}), "");
    EXPECT_TRUE(fs::exists(PathOf("pipe.tif")));
}

}  // namespace
