// vexolite against the mistakes a user makes and the accidents around a run: an option naming
// the wrong file, values outside their ranges, a frame rewritten while it is read, a folder moved
// while a result is written, signals a shell ignores. Each is answered with a clear message and
// loses nothing. Real files, the real program and module.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "action_file.h"
#include "cli_commands.h"
#include "cli_dispatch.h"
#include "files/atomic_write.h"
#include "files/image_files.h"
#include "files/image_format.h"
#include "files/interrupts.h"
#include "hostkit/filter_abi.h"
#include "hostkit/host_session.h"
#include "temp_environment.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quoted(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class CliMistakes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        WriteFrame("in.tif", 1);
        WriteFrame("in2.tif", 2);
        hostkit::Document mask = testing_support::PatternDocument(plugInModeGrayScale, 48, 32, false, false, 3);
        std::string error;
        ASSERT_TRUE(WriteImageFile(PathOf("mask.tif"), mask, error)) << error;
    }
    std::string PathOf(const std::string &name) const { return folder_.path() + "/" + name; }
    void WriteFrame(const std::string &name, uint32_t seed) {
        const hostkit::Document frame = testing_support::PatternDocument(plugInModeRGB48, 48, 32, false, false, seed);
        std::string error;
        ASSERT_TRUE(WriteImageFile(PathOf(name), frame, error)) << error;
    }
    // vexolite with its own settings folder, run in the test folder; stdout and stderr together.
    testing_support::CommandResult Vexolite(const std::string &arguments) const {
        return testing_support::RunCommand("cd " + Quoted(folder_.path()) + " && XDG_CONFIG_HOME=" +
                                           Quoted(PathOf("config")) + " " + VEXOLITE_CLI_PATH + " " + arguments +
                                           " 2>&1");
    }
    std::string StatePath() const { return PathOf("config/Norvane/VexolitePro3/vexolite-host-state"); }

    testing_support::TemporaryFolder folder_;
};

struct MistakeCase {
    const char *arguments;
    int exitCode;
    const char *says;
};

// Each mistake is refused before anything runs, and every file it names keeps its bytes.
TEST_F(CliMistakes, OptionsNamingTheWrongFileOrValueAreRefusedAndLoseNothing) {
    ASSERT_EQ(fs::create_directory(PathOf("results")), true);
    fs::copy_file(PathOf("mask.tif"), PathOf("results/in.tif"));
    const MistakeCase cases[] = {
        {"apply in.tif -o out.tif --record in.tif", 2, "--record would replace an input"},
        {"apply in.tif -o out.tif --record ./out.tif", 2, "--record would replace a result"},
        {"apply in.tif in2.tif -o results/ --record results/in2.tif", 2, "--record would replace a result"},
        {"apply in.tif -o out.tif --mask mask.tif --record mask.tif", 2, "--record would replace the mask"},
        {"apply in.tif -o mask.tif --mask mask.tif", 2, "the result would replace the mask"},
        {"apply in.tif in2.tif -o results/ --mask results/in.tif", 2, "the result would replace the mask"},
        {"apply in.tif -o out.tif --set 'number of points'=4.7", 5, "must be a whole number between 1 and 32 (got 4.7)"},
        {"apply in.tif -o out.tif --set angle=180.0000001", 5, "between -180.0 and 180.0 (got 180.0000001)"},
        {"apply in.tif -o out.tif --set angle=1e400", 5, "(got 1e400)"},
        {"apply in.tif -o out.tif --set intensity=yes", 5, "'intensity' ('Intn') is not a number: 'yes'"},
        {"preview in.tif -o frame.png --set intensity=1000", 5, "between 0 and 100 (got 1000)"},
        {"preview in.tif -o frame.png --set 'number of points'=0", 5, "between 1 and 32 (got 0)"},
        {"preview in.tif -o frame.png --set numP=1e20", 5, "between 1 and 32 (got 1e20)"},
        {"preview in.tif -o frame.png --zoom nan", 2, "--zoom needs a percentage"},
        {"preview in.tif -o frame.png --zoom 0x20", 2, "--zoom needs a percentage"},
        {"preview in.tif -o frame.png --center 1e9,1e9", 2, "lies outside the 48 x 32 image"},
        {"preview in.tif -o frame.png --size 64x64junk", 2, "--size needs WxH"},
        {"stars in.tif --quantity 50x", 2, "--quantity needs a number from 0 to 100"},
    };
    const std::string before[] = {Bytes(PathOf("in.tif")), Bytes(PathOf("in2.tif")), Bytes(PathOf("mask.tif")),
                                  Bytes(PathOf("results/in.tif"))};
    for (const MistakeCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        const testing_support::CommandResult run = Vexolite(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(fs::exists(PathOf("out.tif")));
        EXPECT_FALSE(fs::exists(PathOf("frame.png")));
        EXPECT_FALSE(fs::exists(PathOf("results/in2.tif")));
    }
    EXPECT_EQ(Bytes(PathOf("in.tif")), before[0]);
    EXPECT_EQ(Bytes(PathOf("in2.tif")), before[1]);
    EXPECT_EQ(Bytes(PathOf("mask.tif")), before[2]);
    EXPECT_EQ(Bytes(PathOf("results/in.tif")), before[3]);
}

// Numbers read one way everywhere: what is a number (even 1e-400) is taken, decimals included.
TEST_F(CliMistakes, NumbersThatAreValidRunEverywhere) {
    const char *accepted[] = {
        "apply in.tif -o out.tif -q --set angle=1e-400",
        "apply in.tif -o out.tif -q --set 'number of points'=6.0 --set quantity=50.5",
        "stars in.tif --quantity 50.5",
        "preview in.tif -o frame.png --size 64x48 --zoom 50 --center 24,16 --set intensity=80",
    };
    for (const char *arguments : accepted) {
        SCOPED_TRACE(arguments);
        const testing_support::CommandResult run = Vexolite(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
}

// Yes/no settings take the usual words on the command line and in action files alike.
TEST_F(CliMistakes, SwitchesTakeYesAndNoWords) {
    struct Case {
        const char *value;
        bool taken;
    };
    const Case cases[] = {{"true", true},  {"false", true}, {"yes", true}, {"no", true}, {"on", true},
                          {"off", true},   {"1", true},     {"0", true},   {"TRUE", true}, {"maybe", false},
                          {"2", false},    {"0.5", false},  {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const testing_support::CommandResult run =
            Vexolite(std::string("apply in.tif -o out.tif -q --set 'output spikes only'=") + Quoted(c.value));
        EXPECT_EQ(run.exitCode, c.taken ? 0 : 5) << run.output;
        if (!c.taken) {
            EXPECT_NE(run.output.find("must be true or false"), std::string::npos) << run.output;
        }
    }

    // An action whose switch says "yes" plays as one saying true.
    ASSERT_EQ(Vexolite("apply in.tif -o recorded.tif -q --set 'output spikes only'=true --record action.json").exitCode, 0);
    std::string action = Bytes(PathOf("action.json"));
    const std::string spelled = std::regex_replace(action, std::regex(R"("value": ?true)"), "\"value\": \"yes\"");
    ASSERT_NE(spelled, action);
    std::ofstream(PathOf("yes.json")) << spelled;
    EXPECT_EQ(Vexolite("apply in.tif -o played.tif -q --play yes.json").exitCode, 0);
    EXPECT_EQ(Bytes(PathOf("played.tif")), Bytes(PathOf("recorded.tif")));
    std::ofstream(PathOf("maybe.json")) << std::regex_replace(action, std::regex(R"("value": ?true)"), "\"value\": \"maybe\"");
    const testing_support::CommandResult refused = Vexolite("apply in.tif -o other.tif --play maybe.json");
    EXPECT_EQ(refused.exitCode, 5) << refused.output;
}

// A remembered value out of range (an older build, a hand edit) is brought back with a warning,
// used in range, and saved back in range.
TEST_F(CliMistakes, RememberedSettingsOutOfRangeAreRepairedWithAWarning) {
    ASSERT_EQ(Vexolite("apply in.tif -o first.tif -q --set intensity=60").exitCode, 0);
    std::string state = Bytes(StatePath());
    // The intensity item: key 'Intn' (496e746e); its number is the last word of its line.
    const std::string edited = std::regex_replace(state, std::regex("(item 496e746e [^\\n]*) [^ \\n]+\\n"), "$1 1e308\n");
    ASSERT_NE(edited, state);
    std::ofstream(StatePath()) << edited;
    const testing_support::CommandResult run = Vexolite("apply in.tif -o second.tif -q --set angle=10");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("warning: the remembered value of 'intensity' (1e+308) is outside 0 .. 100; using 100"),
              std::string::npos)
        << run.output;
    EXPECT_NE(Bytes(StatePath()).find("item 496e746e"), std::string::npos);
    EXPECT_EQ(Bytes(StatePath()).find("1e+308"), std::string::npos);
    EXPECT_EQ(Vexolite("apply in.tif -o third.tif -q --set angle=10").output, "");
}

// What vexolite says is one line per message, in words a user reads.
TEST_F(CliMistakes, MessagesAreOneLineAndSayWhatHappened) {
    ASSERT_TRUE(fs::create_directory(PathOf("frames")));
    const std::string strange = "a\nb\x1b[31m.tif";
    // A 16 x 16 gray TIFF whose one strip lies far past the file's end.
    std::string pastEnd("II*\0\x08\0\0\0\x09\0", 10);
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        const uint8_t bytes[12] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), 0, 1, 0, 0, 0,
                                   uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        pastEnd.append(reinterpret_cast<const char *>(bytes), sizeof bytes);
    };
    entry(256, 4, 16), entry(257, 4, 16), entry(258, 3, 8), entry(259, 3, 1), entry(262, 3, 1);
    entry(273, 4, 0xFFFFFF00), entry(277, 3, 1), entry(278, 4, 16), entry(279, 4, 256);
    pastEnd += std::string(304, '\0');
    std::ofstream(PathOf("past-end.tif"), std::ios::binary) << pastEnd;
    struct Case {
        std::string arguments;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"apply " + Quoted(strange) + " -o out.tif", 1, "a\\nb\\x1b[31m.tif: cannot open the file"},
        {"apply in.tif frames in2.tif -o results/ -q", 1, "frames: is a folder, not an image file"},
        {"edit --help", 0, "Usage: vexolite edit IN [-o OUT]"},
        {"apply past-end.tif -o out.tif", 1,
         "past-end.tif: cannot read the image data; the file may be truncated or damaged (Read error; got 0 bytes, "
         "expected 256)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        const testing_support::CommandResult run = Vexolite(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    }
    // The folder did not stop the batch: the files around it were written.
    EXPECT_TRUE(fs::exists(PathOf("results/in.tif")));
    EXPECT_TRUE(fs::exists(PathOf("results/in2.tif")));
}

// vexolite apply in this process, with every TIFF named "shrinks..." cut to 4 KB once its
// header is read.
int ApplyWhileTiffShrinks(std::vector<std::string> words, const std::string &configFolder) {
    setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
    vexolite_files::SetTiffBeforePixelsHook([](const std::string &path) {
        if (path.find("shrinks") != std::string::npos && truncate(path.c_str(), 4096) != 0) std::abort();
    });
    words.insert(words.begin(), {VEXOLITE_CLI_PATH, "apply"});
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    return RunCommandLine(int(argv.size()), argv.data());
}

// The file is cut short after its header was read and before its strips are: through the path
// of vexolite apply, a message for that file, and the batch goes on to the next one.
TEST_F(CliMistakes, TiffTruncatedWhileReadGivesAMessageAndTheBatchGoesOn) {
    const hostkit::Document frame = testing_support::PatternDocument(plugInModeRGB48, 400, 300, false, false, 7);
    std::string error;
    ASSERT_TRUE(WriteImageFile(PathOf("shrinks.tif"), frame, error)) << error;
    ASSERT_GT(fs::file_size(PathOf("shrinks.tif")), 600000u);
    const std::string module = fs::path(VEXOLITE_CLI_PATH).parent_path() / "VexolitePro3.so";
    const std::string shrinks = PathOf("shrinks.tif"), good = PathOf("in.tif"), results = PathOf("results") + "/";
    EXPECT_EXIT(std::exit(ApplyWhileTiffShrinks({shrinks, good, "-o", results, "-q", "--module", module}, PathOf("config"))),
        ::testing::ExitedWithCode(1),
        "shrinks.tif: cannot read the image data; the file may be truncated or damaged[^\n]*\n"
        ".*1 of 2 files failed: [^\n]*shrinks.tif\n");
    EXPECT_FALSE(fs::exists(PathOf("results/shrinks.tif")));
    EXPECT_TRUE(fs::exists(PathOf("results/in.tif")));
}

// A shell's ignored signals (nohup, background jobs) stay ignored; the others ask for a stop.
TEST(CliSignals, IgnoredSignalsStayIgnored) {
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            signal(SIGTERM, SIG_DFL);  // whatever the test runner left
            vexolite_files::InstallInterruptHandlers();
            raise(SIGHUP);
            const bool hupIgnored = !vexolite_files::InterruptRequested();
            raise(SIGTERM);
            std::exit(hupIgnored && vexolite_files::InterruptRequested() ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// The TIFF writer looks for a stop between its batches of strips instead of encoding the whole
// file first.
TEST(CliSignals, StopIsAnsweredWhileTheTiffIsEncoded) {
    testing_support::TemporaryFolder folder;
    const std::string path = folder.path() + "/out.tif";
    EXPECT_EXIT(
        {
            const hostkit::Document doc = hostkit::MakeDocument(plugInModeRGB48, 64, 64, false);
            signal(SIGINT, SIG_DFL);  // whatever the test runner left
            vexolite_files::InstallInterruptHandlers();
            raise(SIGINT);
            std::string reason;
            const bool written = vexolite_files::kTiffFormat.write(path, doc, ImageFileDetails{}, reason);
            std::exit(!written && reason.find("cancelled") != std::string::npos ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// A folder renamed while a result is written into it: the result still lands under its name in
// the moved folder and no temporary stays behind, whether the write succeeds or fails.
TEST(CliFiles, FolderMovedDuringTheWriteKeepsNoTemporary) {
    testing_support::TemporaryFolder folder;
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        const std::string before = folder.path() + "/before", after = folder.path() + "/after";
        fs::remove_all(after);
        fs::create_directory(before);
        auto write = [&](const std::string &tempPath, std::string &reason) {
            std::ofstream(tempPath) << std::string(100000, 'x');
            fs::rename(before, after);
            reason = "the writer failed";
            return succeeds;
        };
        std::string reason;
        EXPECT_EQ(vexolite_files::WriteFileAtomically(before + "/out.tif", write, reason), succeeds) << reason;
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(after)) names.push_back(entry.path().filename());
        EXPECT_EQ(names, succeeds ? std::vector<std::string>{"out.tif"} : std::vector<std::string>{});
    }
}

// An output path the system cannot take is refused before the filter runs; one just inside the
// limit is written.
TEST_F(CliMistakes, OutputPathsNearTheSystemLimit) {
    // The test folder's path, padded with "./" (and one more "/" when the length is odd).
    auto padded = [&](size_t length) {
        std::string path = PathOf("");
        while (path.size() + 7 + 2 <= length) path += "./";
        if (path.size() + 7 < length) path += "/";
        return path + "out.tif";
    };
    const std::string within = padded(PATH_MAX - 4), beyond = padded(PATH_MAX + 2);
    ASSERT_LT(within.size(), size_t(PATH_MAX));
    ASSERT_GE(beyond.size(), size_t(PATH_MAX));
    const testing_support::CommandResult refused = Vexolite("apply in.tif -o " + beyond);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("the path is longer than the system allows"), std::string::npos) << refused.output;
    const testing_support::CommandResult written = Vexolite("apply in.tif -q -o " + within);
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_TRUE(fs::exists(PathOf("out.tif")));
}

// Writes the action with files limited to 64 bytes: 7 when it failed with the message naming
// `path` (the limit also holds for the test's own capture of stderr, so nothing is printed).
int RecordWithinFileSizeLimit(const std::string &path, const hostkit::ScriptDescriptor &descriptor) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{64, 64};
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    const bool written = WriteActionFile(path, descriptor, error);
    return !written && error == path + ": cannot write the action file" ? 7 : 1;
}

// A record that cannot be written (here: a file size limit) is reported under the name the user
// gave, not the hidden temporary's, and leaves nothing behind.
TEST(CliFiles, FailedRecordNamesTheRealFile) {
    testing_support::TemporaryFolder folder;
    const std::string path = folder.path() + "/action.json";
    hostkit::ScriptDescriptor descriptor(200, hostkit::DescriptorItem{});
    EXPECT_EXIT(std::exit(RecordWithinFileSizeLimit(path, descriptor)),
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 0);
}

// The host state file: parallel runs each save through their own temporary; a state that is a
// device or huge is not read whole.
TEST(CliFiles, HostStateFileSavesInParallelAndCapsWhatItReads) {
    testing_support::TemporaryFolder folder;
    const std::string path = folder.path() + "/state";
    hostkit::HostState state;
    state.registry["key"].persistent = true;
    state.registry["key"].values[1] = std::vector<uint8_t>(1000, 7);
    std::vector<std::thread> savers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        savers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                std::string error;
                if (!state.SaveToFile(path, error)) ++failures;
            }
        });
    for (std::thread &saver : savers) saver.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    hostkit::HostState loaded;
    std::string error;
    ASSERT_TRUE(loaded.LoadFromFile(path, error)) << error;
    EXPECT_EQ(loaded.registry["key"].values[1], state.registry["key"].values[1]);

    fs::create_symlink("/dev/zero", folder.path() + "/device");
    EXPECT_FALSE(loaded.LoadFromFile(folder.path() + "/device", error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    std::ofstream(folder.path() + "/huge") << "vexolite-host-state 1\ndata 1 " << std::string(4 << 20, '0') << "\n";
    EXPECT_FALSE(loaded.LoadFromFile(folder.path() + "/huge", error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

}  // namespace
