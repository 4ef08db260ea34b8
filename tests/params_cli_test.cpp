// vexolite's scripted settings through the real binary: --set changes named settings and keeps
// the rest, --record and --play carry the filter's descriptor through a JSON action, bad names,
// values and action files stop before anything is written, and params lists the settings.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Outcome of one run: the exit code, or -1 when the shell did not exit normally, and the whole
// text written on stderr.
struct RunResult {
    int code = -1;
    std::string errors;  // what the program wrote on stderr
};

// Reads the file as raw bytes so comparisons are exact. A file that cannot be opened gives an
// empty string.
std::string ReadText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes through a temporary stream in binary mode, replacing any earlier content.
void WriteText(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Each test gets its own fresh temporary folder. Every run's output, configuration and data stay
// inside it.
class ParamsCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vexolite-params-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer.
        // A failure stops the test before any run.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    // Removes the outputs and the config and data folders made by the runs.
    void TearDown() override { fs::remove_all(folder_); }

    fs::path PathOf(const std::string &name) const { return folder_ / name; }

    // Runs vexolite with the folder's own configuration and data folders; stdout is kept in
    // "stdout.txt".
    RunResult Vexolite(const std::string &arguments) const {
        // The cd makes relative output names such as "a.tif" land in the folder. The XDG variables
        // keep remembered state under "config", where tests read and check it. The arguments are
        // appended unquoted, so callers quote values with spaces. Both streams are redirected to
        // files, and each run overwrites them.
        const std::string command = "cd '" + folder_.string() + "' && XDG_CONFIG_HOME='" +
                                    PathOf("config").string() + "' XDG_DATA_HOME='" + PathOf("data").string() +
                                    "' '" + VEXOLITE_CLI_PATH + "' " + arguments + " >stdout.txt 2>stderr.txt";
        // std::system returns a wait status, so WIFEXITED and WEXITSTATUS are needed to get the
        // program's own exit code.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(PathOf("stderr.txt"))};
    }
    RunResult Apply(const std::string &output, const std::string &options) const {
        // The source path is joined to the literal at compile time. -q is passed on every apply,
        // and the output name is relative to the folder.
        return Vexolite("apply '" VEXOLITE_SOURCE_DIR "/samples/starfield.tif' -q -o " + output + " " + options);
    }

    void MakeStarfield(const std::string &name) const {
        // The generator's stderr is discarded. A nonzero status fails the assertion.
        const std::string command = std::string("'") + VEXOLITE_STARFIELD_PATH + "' '" + PathOf(name).string() +
                                    "' --width 160 --height 120 --stars 25 --depth 16 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The remembered descriptor's item lines of the host state file.
    std::string RememberedItems() const {
        std::istringstream in(ReadText(PathOf("config/Norvane/VexolitePro3/vexolite-host-state")));
        std::string line, items;
        // rfind with position 0 is a prefix test. Each kept line gets its newline back, so
        // searches ending in "\n" match a whole line.
        while (std::getline(in, line))
            if (line.rfind("item ", 0) == 0) items += line + "\n";
        return items;
    }

    fs::path folder_;
};

// Settings can be named by their listed name, including one with spaces, or by their key, as
// "Angl" shows.
TEST_F(ParamsCliTest, SetChangesNamedSettingsAndRemembersTheRest) {
    ASSERT_EQ(Apply("a.tif", "--set intensity=80 --set 'number of points=6' --set Angl=45.67").code, 0);
    const std::string first = RememberedItems();
    EXPECT_NE(first.find("item 496e746e 556e7446 23507263 0 80\n"), std::string::npos) << first;
    EXPECT_NE(first.find("item 6e756d50 6c6f6e67 0 6 0\n"), std::string::npos) << first;
    // This line is matched without its end, so any text after 45.6 is accepted.
    EXPECT_NE(first.find("item 416e676c 556e7446 23416e67 0 45.6"), std::string::npos) << first;

    // The second run names only length. Intensity 80 must still be remembered from the first run,
    // so unnamed settings carry over.
    ASSERT_EQ(Apply("b.tif", "--set length=10").code, 0);
    const std::string second = RememberedItems();
    EXPECT_NE(second.find("item 496e746e 556e7446 23507263 0 80\n"), std::string::npos) << second;
    EXPECT_NE(second.find("item 4c6e6774 556e7446 23507263 0 10\n"), std::string::npos) << second;
}

// The filter writes at Finish what it read at Start, so recording while playing shows exactly
// what the filter received.
TEST_F(ParamsCliTest, RecordedActionPlaysBackBitForBit) {
    MakeStarfield("field.tif");
    // The run uses a generated image rather than the sample, and records the action of its own
    // run.
    ASSERT_EQ(Vexolite("apply field.tif -q -o first.tif --set intensity=80 --set Angl=45.67 --record action.json").code, 0);
    const std::string action = ReadText(PathOf("action.json"));
    EXPECT_NE(action.find("\"format\": \"vexolite-action\""), std::string::npos) << action;
    EXPECT_NE(action.find(R"({"key":"Angl","type":"UntF","unit":"#Ang","value":45.6})"), std::string::npos) << action;
    // numP was never set, so it is recorded at 4, the default that params lists.
    EXPECT_NE(action.find(R"({"key":"numP","type":"long","value":4})"), std::string::npos) << action;

    // Other settings in between, so that the replay cannot lean on the last-used ones.
    ASSERT_EQ(Vexolite("apply field.tif -q -o between.tif --set intensity=10 --set length=90").code, 0);
    // Playing and recording in one run: again.json holds what the filter received from the played
    // action.
    const RunResult played = Vexolite("apply field.tif -q -o replayed.tif --play action.json --record again.json");
    ASSERT_EQ(played.code, 0) << played.errors;
    // A complete action must play without any stderr output at all.
    EXPECT_EQ(played.errors, "");
    // A byte-for-byte match covers every setting's value, type and unit, and the file layout too.
    EXPECT_EQ(ReadText(PathOf("again.json")), action);
    EXPECT_EQ(ReadText(PathOf("replayed.tif")), ReadText(PathOf("first.tif")));
}

TEST_F(ParamsCliTest, PartialActionWarnsAndAppliesWhatItHolds) {
    ASSERT_EQ(Apply("full.tif", "--set intensity=80 --record action.json").code, 0);
    std::string action = ReadText(PathOf("action.json"));
    // The exact line includes its indentation, trailing comma and newline, so the erase leaves the
    // rest of the JSON valid.
    const std::string length = R"(    {"key":"Lngt","type":"UntF","unit":"#Prc","value":50.0},)" "\n";
    // This assertion stops the test before erase could get npos as its position.
    ASSERT_NE(action.find(length), std::string::npos) << action;
    action.erase(action.find(length), length.size());
    WriteText(PathOf("partial.json"), action);
    // Makes 10 the last-used length, so the check below can tell a default from a carried-over
    // value.
    ASSERT_EQ(Apply("between.tif", "--set length=10").code, 0);

    const RunResult played = Apply("partial.tif", "--play partial.json --record written.json");
    EXPECT_EQ(played.code, 0) << played.errors;
    // The warning goes to stderr, but the run still succeeds and writes its image.
    EXPECT_NE(played.errors.find("Incomplete Settings"), std::string::npos) << played.errors;
    EXPECT_TRUE(fs::exists(PathOf("partial.tif")));
    // The held intensity applied; the missing length took its default, not the last-used 10.
    const std::string written = ReadText(PathOf("written.json"));
    EXPECT_NE(written.find(R"({"key":"Intn","type":"UntF","unit":"#Prc","value":80.0})"), std::string::npos) << written;
    EXPECT_NE(written.find(R"({"key":"Lngt","type":"UntF","unit":"#Prc","value":50.0})"), std::string::npos) << written;
}

TEST_F(ParamsCliTest, RefusalsPrintOneLineAndWriteNothing) {
    const std::string good = R"({"key":"Intn","type":"UntF","unit":"#Prc","value":80})";
    // Builds a minimal action around the given settings. The default head is a valid format and
    // version, so each case changes only what it tests.
    auto action = [](const std::string &settings, const std::string &head = R"("format":"vexolite-action","version":1)") {
        return "{" + head + R"(,"settings":[)" + settings + "]}";
    };
    struct Refusal {
        const char *what;
        std::string options;
        std::string actionText;  // written to action.json when not empty
        int code;
        const char *message;
    };
    // Each case names its option text, optional action file content, expected exit code and a
    // piece of the expected message.
    const Refusal refusals[] = {
        {"value not a number", "--set intensity=abc", "", 5, "not a number: 'abc'"},
        {"empty value", "--set intensity=", "", 5, "not a number"},
        {"unknown name", "--set sparkle=1", "", 5, "there is no setting 'sparkle'"},
        {"field name is not a setting name", "--set numberOfPoints=6", "", 5, "no setting"},
        {"no equals sign", "--set intensity", "", 2, "NAME=VALUE"},
        {"play with set", "--play action.json --set intensity=1", action(good), 2, "cannot be combined"},
        {"missing action file", "--play absent.json", "", 1, "cannot read"},
        {"not JSON", "--play action.json", "{\"format\":", 5, "not valid JSON"},
        {"not an object", "--play action.json", "[1,2]", 5, "not hold a JSON object"},
        {"wrong tag", "--play action.json", action(good, R"("format":"other","version":1)"), 5, "\"format\""},
        {"other version", "--play action.json", action(good, R"("format":"vexolite-action","version":2)"), 5, "\"version\" is not 1"},
        {"value of the wrong type", "--play action.json",
         action(R"({"key":"Intn","type":"UntF","unit":"#Prc","value":"80"})"), 5, "not a UntF"},
        {"unknown type", "--play action.json", action(R"({"key":"Intn","type":"strg","value":"x"})"), 5, "unknown type"},
        {"unit float without unit", "--play action.json", action(R"({"key":"Intn","type":"UntF","value":80})"), 5, "\"unit\""},
        {"integer out of range", "--play action.json", action(R"({"key":"numP","type":"long","value":4294967296})"), 5, "not a long"},
        {"type the filter does not take", "--play action.json",
         action(R"({"key":"Intn","type":"bool","value":true})"), 5, "'Intn' is a doub, not a bool"},
        {"stray member", "--play action.json",
         action(R"({"key":"Intn","type":"UntF","unit":"#Prc","value":80,"note":1})"), 5, "members"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // Deleting the file first keeps one case's action.json from leaking into the next.
        fs::remove(PathOf("action.json"));
        if (!refusal.actionText.empty()) WriteText(PathOf("action.json"), refusal.actionText);
        // --record is added to every case, so each refusal also proves that no recording was
        // written.
        const RunResult result = Apply("out.tif", refusal.options + " --record recorded.json");
        EXPECT_EQ(result.code, refusal.code) << result.errors;
        EXPECT_NE(result.errors.find(refusal.message), std::string::npos) << result.errors;
        // Every refusal message must start with the program's prefix and fit on exactly one line.
        EXPECT_EQ(result.errors.rfind("vexolite: ", 0), 0u) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_FALSE(fs::exists(PathOf("out.tif")));
        EXPECT_FALSE(fs::exists(PathOf("recorded.json")));
        // No config folder means no state was remembered: each refusal happens before anything is
        // saved.
        EXPECT_FALSE(fs::exists(PathOf("config")));
    }
}

TEST_F(ParamsCliTest, ParamsListsTheScriptedSettingsWithDefaultsAndRanges) {
    ASSERT_EQ(Vexolite("params").code, 0);
    // The whole stdout must match this table exactly, including column padding, keys, units,
    // defaults and ranges.
    EXPECT_EQ(ReadText(PathOf("stdout.txt")),
              "NAME                       KEY     TYPE  UNIT  DEFAULT  RANGE\n"
              "output spikes only         'opsO'  bool  -     false    false .. true\n"
              "quantity                   'qntY'  doub  #Prc  50       0 .. 100\n"
              "intensity                  'Intn'  doub  #Prc  50       0 .. 100\n"
              "length                     'Lngt'  doub  #Prc  50       0 .. 100\n"
              "angle                      'Angl'  doub  #Ang  0.0      -180.0 .. 180.0\n"
              "number of points           'numP'  long  -     4        1 .. 32\n"
              "spike sharpness            'spsH'  doub  #Prc  50       0 .. 100\n"
              "spike spread               'spsP'  doub  #Prc  50       0 .. 100\n"
              "saturation                 'Strt'  doub  #Prc  20       -100 .. 100\n"
              "hue                        'H   '  doub  #Prc  0        -100 .. 100\n"
              "rainbow intensity          'rbwI'  doub  #Prc  50       0 .. 100\n"
              "rainbow frequency          'rbwF'  doub  #Prc  50       0 .. 100\n"
              "secondary spike intensity  'sspI'  doub  #Prc  30       0 .. 100\n"
              "soft flare brightness      'sflB'  doub  #Prc  50       0 .. 100\n"
              "ring flare brightness      'rflB'  doub  #Prc  30       0 .. 100\n");
    // Listing the settings must not create any configuration.
    EXPECT_FALSE(fs::exists(PathOf("config")));
    // Naming a module that does not exist must end with exit code 3.
    EXPECT_EQ(Vexolite("params --module absent.so").code, 3);
}

}  // namespace
