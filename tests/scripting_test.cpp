// Scripting descriptors, the registry block and the exported resources, through the host kit.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/plugin_globals.h"
#include "host/plugin_resources.h"
#include "host/plugin_state.h"
#include "host/script_parameters.h"
#include "hostkit/host_handles.h"
#include "hostkit/host_session.h"
#include "params/parameter_files.h"
#include "runtime/user_folders.h"
#include "test_support.h"

// The module's entry point, handed to HostSession::Run and Call, which drive it through the filter
// selectors the way a host would.
extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace fs = std::filesystem;
using hostkit::DescriptorItem;
using hostkit::HostOptions;
using hostkit::HostSession;
using hostkit::HostState;
using hostkit::ScriptDescriptor;
using testing_support::ReportRecorder;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, so a
// missing last-saved file fails the 255-byte size checks below rather than crashing.
std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Packs a four-character code with its first character in the top byte, so "#Prc" becomes
// 0x23507263. Each character goes through uint8_t first so that a byte above 127 cannot
// sign-extend into the higher bytes.
constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// All fifteen keys with distinct values, as a recording host would hand them back.
ScriptDescriptor FullDescriptor() {
    // Every percentage key is a unit float in "#Prc" with an empty fourth slot. The boolean and
    // integer items below carry their value in that fourth slot instead, which is where the
    // written descriptor's integer field is read back from.
    auto percent = [](const char (&key)[5], double value) {
        return DescriptorItem{Code(key), hostkit::kDescriptorUnitFloat, Code("#Prc"), 0, value};
    };
    // The keys are listed in the same order the writer emits them (see the order table in
    // WrittenDescriptorKeepsKeyOrderTypesAndUnits). Negative and fractional values check how the
    // reader rounds and keeps signs.
    return {
        {Code("opsO"), hostkit::kDescriptorBoolean, 0, 1, 0},
        percent("qntY", 11),
        percent("Intn", 12),
        percent("Lngt", 13),
        {Code("Angl"), hostkit::kDescriptorUnitFloat, Code("#Ang"), 0, 45.67},
        {Code("numP"), hostkit::kDescriptorInteger, 0, 6, 0},
        percent("spsH", 14),
        percent("Strt", -15),
        percent("H   ", -16.9),
        percent("rbwI", 17),
        percent("rbwF", 18),
        percent("sspI", 19),
        percent("sflB", 20),
        percent("rflB", 21),
        percent("spsP", 22),
    };
}

// The block the full descriptor should produce, laid out in ParameterSet's field order rather than
// the descriptor's: 12 (intensity), 13 (length) and 456 (angle) sit early, while output-spikes 1
// and quantity 11 come after the flare values. The angle 45.67 becomes 456, in truncated tenths of
// a degree. The hue -16.9 becomes -16, truncated toward zero. The fourth field, 7, is the build
// that Start is checked to leave.
ParameterSet ExpectedFromFullDescriptor() {
    return {0, 0, 0, 7, 12, 13, 456, 6, 14, -15, 17, 18, 19, 20, 1, 11, -16, 21, 22};
}

// The module's view of a session's record, for calling the scripting functions directly.
class ScriptingTest : public ::testing::Test {
protected:
    void SetUp() override { UseModuleResultCell(); }
    // The record belongs to a session that dies with the test, so the global is cleared rather
    // than left pointing at it.
    void TearDown() override { gFilterRecord = nullptr; }

    // Points the module's global record at this session's and resets the block to the defaults
    // first. Any key the descriptor lacks then keeps its default value, and only matched keys
    // overwrite it.
    int16_t Read(HostSession &session, ParameterSet &block, bool &showDialog) {
        gFilterRecord = &session.record();
        block = kDefaultSettings;
        return ReadScriptDescriptor(block, showDialog);
    }
    hostkit::Document document_ = testing_support::PatternDocument(3, 6, 5, false, false);
    HostState state_;
};

// Host options that play back the given descriptor with the given play info, leaving every other
// option at its default.
HostOptions Playing(ScriptDescriptor descriptor, int16_t playInfo) {
    HostOptions options;
    options.descriptor = std::move(descriptor);
    options.playInfo = playInfo;
    return options;
}

// The dialog flag starts true, so the two play modes that must clear it prove the reader writes it
// rather than leaving it as it was.
TEST_F(ScriptingTest, CompleteDescriptorIsAppliedAndPlayInfoDecidesTheDialog) {
    for (int16_t playInfo : {kPlayDontDisplay, kPlayDisplay, kPlaySilent}) {
        ReportRecorder recorder;
        HostSession session(state_, document_, Playing(FullDescriptor(), playInfo));
        ParameterSet block;
        bool showDialog = true;
        EXPECT_EQ(Read(session, block, showDialog), 0);
        const ParameterSet expected = ExpectedFromFullDescriptor();
        EXPECT_EQ(std::memcmp(&block, &expected, sizeof block), 0) << playInfo;
        EXPECT_EQ(showDialog, playInfo == kPlayDisplay);
        EXPECT_TRUE(recorder.messages().empty());
    }
}

// Three faults, each beside fourteen good keys: a missing intensity, an unknown extra key, and the
// number of points sent as a float. Length (13) and angle (456) are still applied in every case,
// so matching keys survive the fault.
TEST_F(ScriptingTest, IncompleteOrIrregularDescriptorsWarnAndApplyWhatMatched) {
    ScriptDescriptor fourteen = FullDescriptor();
    fourteen.erase(fourteen.begin() + 2);  // no intensity
    ScriptDescriptor extra = FullDescriptor();
    extra.push_back({Code("zzzz"), hostkit::kDescriptorInteger, 0, 1, 0});
    ScriptDescriptor wrongType = FullDescriptor();
    wrongType[5].type = hostkit::kDescriptorFloat;  // number of points as a float

    for (const ScriptDescriptor &descriptor : {fourteen, extra, wrongType})
        for (int16_t playInfo : {kPlayDontDisplay, kPlayDisplay, kPlaySilent}) {
            ReportRecorder recorder;
            HostSession session(state_, document_, Playing(descriptor, playInfo));
            ParameterSet block;
            // Starts the flag opposite to the expected result, so the check below can only pass if
            // the reader set it.
            bool showDialog = playInfo != kPlaySilent ? false : true;
            EXPECT_EQ(Read(session, block, showDialog), 0);
            EXPECT_EQ(showDialog, playInfo != kPlaySilent);
            EXPECT_EQ(block.length, 13);
            EXPECT_EQ(block.angle, 456);
            EXPECT_TRUE(recorder.MessageContains(std::string("Incomplete Settings: ") +
                                                 kIncompleteSettingsText));
            // Only the silent mode passes the warning back to the host as its error string; in the
            // modes that can show a dialog the host's error string stays empty.
            if (playInfo == kPlaySilent) {
                EXPECT_EQ(session.errorString(), kIncompleteSettingsText);
                EXPECT_EQ(session.record().errorString[0], 112);
            } else {
                EXPECT_EQ(session.errorString(), "");
            }
        }
}

// A recognised host program path with one key short is neither warned about nor applied: the
// reader returns -30900 and asks for the dialog. Hosts that offer no descriptor, or procedures
// without one, get the same result.
TEST_F(ScriptingTest, ToleratedHostsAndMissingSupportApplyNothing) {
    ScriptDescriptor fourteen = FullDescriptor();
    fourteen.pop_back();
    HostOptions tolerated = Playing(fourteen, kPlaySilent);
    tolerated.hostProgramPath = "C:\\Program Files\\Corel PaintShop Pro X6 (64-bit)\\Corel PaintShop Pro.exe";
    {
        ReportRecorder recorder;
        HostSession session(state_, document_, tolerated);
        ParameterSet block;
        bool showDialog = false;
        EXPECT_EQ(Read(session, block, showDialog), -30900);
        EXPECT_TRUE(showDialog);
        EXPECT_TRUE(recorder.messages().empty());
    }
    for (bool offer : {false, true}) {
        HostOptions none;
        none.offerDescriptorParameters = offer;  // no procedures, or procedures without descriptor
        HostSession session(state_, document_, none);
        ParameterSet block;
        bool showDialog = true;
        EXPECT_EQ(Read(session, block, showDialog), -30900);
        EXPECT_TRUE(showDialog);
    }
}

// Writing the expected block must give back fifteen items in the fixed key order. The boolean is
// written as integer 1, the angle 456 as 45.6 in "#Ang", the number of points as an integer, and
// the saturation as a "#Prc" unit float.
TEST_F(ScriptingTest, WrittenDescriptorKeepsKeyOrderTypesAndUnits) {
    HostSession session(state_, document_);
    gFilterRecord = &session.record();
    ParameterSet block = ExpectedFromFullDescriptor();
    ASSERT_EQ(WriteScriptDescriptor(block), 0);
    const std::optional<ScriptDescriptor> written = session.writtenDescriptor();
    ASSERT_TRUE(written);
    const char *order[] = {"opsO", "qntY", "Intn", "Lngt", "Angl", "numP", "spsH", "Strt",
                           "H   ", "rbwI", "rbwF", "sspI", "sflB", "rflB", "spsP"};
    ASSERT_EQ(written->size(), 15u);
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(hostkit::FourCharText((*written)[i].key), order[i]);
    EXPECT_EQ((*written)[0].type, hostkit::kDescriptorBoolean);
    EXPECT_EQ((*written)[0].integer, 1);
    EXPECT_EQ((*written)[4].type, hostkit::kDescriptorUnitFloat);
    EXPECT_EQ((*written)[4].unit, Code("#Ang"));
    EXPECT_DOUBLE_EQ((*written)[4].number, 45.6);
    EXPECT_EQ((*written)[5].type, hostkit::kDescriptorInteger);
    EXPECT_EQ((*written)[5].integer, 6);
    EXPECT_EQ((*written)[7].unit, Code("#Prc"));
    EXPECT_DOUBLE_EQ((*written)[7].number, -15.0);
}

// Whole runs through PluginMain: the descriptor, the registry block and the last-saved file.
class PluginParametersTest : public ::testing::Test {
protected:
    // Points XDG_DATA_HOME at a folder named for this process, emptied first, so the last-saved
    // file and the user data folder never touch the real ones. The user data folder is made only
    // after the variable is set.
    void SetUp() override {
        const char *saved = std::getenv("XDG_DATA_HOME");
        previousDataHome_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        dataHome_ = fs::temp_directory_path() / ("vexolite-plugin-params-" + std::to_string(::getpid()));
        fs::remove_all(dataHome_);
        setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        UseModuleResultCell();
        ASSERT_TRUE(MakeUserDataFolder());
    }
    // Restores or unsets the variable before making the folder again, so later tests see folders
    // under their own environment. Only then is the scratch tree deleted.
    void TearDown() override {
        if (previousDataHome_) setenv("XDG_DATA_HOME", previousDataHome_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        UseModuleResultCell();
        MakeUserDataFolder();
        fs::remove_all(dataHome_);
    }
    // Reads the host's parameters handle back as a block, copying only sizeof(ParameterSet) bytes
    // from its start.
    static ParameterSet CurrentOf(const HostState &state) {
        ParameterSet set;
        std::memcpy(&set, HostState::HandleBytes(state.parametersHandle).data(), sizeof set);
        return set;
    }
    std::string LastSavedPath() const { return SettingsFolder() + "/" + kLastSavedParametersFileName; }

    fs::path dataHome_;
    std::optional<std::string> previousDataHome_;
    hostkit::Document document_ = testing_support::PatternDocument(3, 6, 5, false, false);
};

// A full silent run with the descriptor stores the same first 38 bytes in three places: the
// parameters handle, a persistent 255-byte "PBlk" registry value, and a 255-byte last-saved file.
// It also writes all fifteen keys back out.
TEST_F(PluginParametersTest, DescriptorIsAppliedAndFinishWritesAllThreeStores) {
    HostState state;
    HostSession session(state, document_, Playing(FullDescriptor(), kPlaySilent));
    ASSERT_EQ(session.Run(PluginMain), 0);
    const ParameterSet expected = ExpectedFromFullDescriptor();
    EXPECT_EQ(std::memcmp(&expected, HostState::HandleBytes(state.parametersHandle).data(), 38), 0);

    const std::optional<ScriptDescriptor> written = session.writtenDescriptor();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 15u);

    const auto &entry = state.registry.at(std::string(kPluginScope));
    EXPECT_TRUE(entry.persistent);
    const std::vector<uint8_t> &block = entry.values.at(Code("PBlk"));
    ASSERT_EQ(block.size(), 255u);
    EXPECT_EQ(std::memcmp(block.data(), &expected, 38), 0);

    const std::vector<uint8_t> file = FileBytes(LastSavedPath());
    ASSERT_EQ(file.size(), 255u);
    EXPECT_EQ(std::memcmp(file.data(), &expected, 38), 0);
}

// The file holds intensity 77, the convertible build-6 block holds 66, and the defaults hold 50.
// An obsolete build-2 block gives 50 rather than 77, so a registry entry that is present but
// unconvertible stops the search instead of falling through to the file. Every case leaves the
// current block at build 7.
TEST_F(PluginParametersTest, StartFallsBackFromRegistryToLastSavedFileToDefaults) {
    ParameterSet fromFile = kDefaultSettings;
    fromFile.intensity = 77;
    ASSERT_TRUE(WriteParameterFile(LastSavedPath(), fromFile));

    struct Case {
        const char *what;
        std::optional<ParameterSet> registryBlock;
        int16_t expectedIntensity;
    };
    ParameterSet convertible = kDefaultSettings;
    convertible.build = 6;
    convertible.intensity = 66;
    ParameterSet obsolete = convertible;
    obsolete.build = 2;
    const Case cases[] = {
        {"no registry entry: the last-saved file", std::nullopt, 77},
        {"convertible block", convertible, 66},
        {"unconvertible block: defaults, the file is not read", obsolete, 50},
    };
    for (const Case &c : cases) {
        HostState state;
        if (c.registryBlock) {
            std::vector<uint8_t> block(255, 0);
            std::memcpy(block.data(), &*c.registryBlock, 38);
            state.registry[std::string(kPluginScope)].values[Code("PBlk")] = block;
        }
        // Parameters leaves values in the handle that Start must replace.
        HostSession session(state, document_);
        ASSERT_EQ(session.Call(PluginMain, kFilterSelectorParameters), 0);
        ASSERT_EQ(session.Call(PluginMain, kFilterSelectorPrepare), 0);
        // Parameters asked for the dialog; this host has none and repeats the filter silently.
        reinterpret_cast<HostHandleRecord *>(state.dataCell)->bytes()[0] = 0;
        ASSERT_EQ(session.Call(PluginMain, kFilterSelectorStart), 0) << c.what;
        EXPECT_EQ(CurrentOf(state).intensity, c.expectedIntensity) << c.what;
        EXPECT_EQ(CurrentOf(state).build, 7) << c.what;
        // Rewrites the file so that every case starts from the same intensity-77 file.
        ASSERT_TRUE(WriteParameterFile(LastSavedPath(), fromFile));  // Finish is not called
    }

    // With neither a registry entry nor a file, a whole run must leave exactly the default
    // settings in the handle.
    fs::remove(LastSavedPath());
    HostState state;
    HostSession session(state, document_);
    ASSERT_EQ(session.Run(PluginMain), 0);
    EXPECT_EQ(std::memcmp(HostState::HandleBytes(state.parametersHandle).data(), &kDefaultSettings, 38), 0);
}

// Saves a host state after a silent run, then reloads it. Since the last-saved file is removed and
// nothing is played back, the expected block can only come from the reloaded persistent registry
// entry. A file of other text must fail to load.
TEST_F(PluginParametersTest, RegistrySurvivesInTheHostStateFile) {
    const std::string path = (dataHome_ / "host-state").string();
    std::string error;
    {
        HostState state;
        HostSession session(state, document_, Playing(FullDescriptor(), kPlaySilent));
        ASSERT_EQ(session.Run(PluginMain), 0);
        state.lastDescriptor = *session.writtenDescriptor();
        state.registry["transient"].values[1] = {1};
        ASSERT_TRUE(state.SaveToFile(path, error)) << error;
    }
    fs::remove(LastSavedPath());
    HostState state;
    ASSERT_TRUE(state.LoadFromFile(path, error)) << error;
    EXPECT_EQ(state.registry.count("transient"), 0u);  // only persistent entries are kept
    ASSERT_EQ(state.lastDescriptor.size(), 15u);
    EXPECT_DOUBLE_EQ(state.lastDescriptor[4].number, 45.6);
    HostSession session(state, document_);
    ASSERT_EQ(session.Run(PluginMain), 0);
    const ParameterSet expected = ExpectedFromFullDescriptor();
    EXPECT_EQ(std::memcmp(HostState::HandleBytes(state.parametersHandle).data(), &expected, 38), 0);

    std::ofstream(path) << "something else\n";
    HostState damaged;
    EXPECT_FALSE(damaged.LoadFromFile(path, error));
}

// The expected resources, written out from the tables of names, keys and flags.
struct Bytes {
    // Builds resource bytes little-endian: Word writes the low byte first, and Long writes the low
    // word first. Reversed writes a four-character code last character first, matching Code's
    // value stored little-endian. Text writes a one-byte length and then the characters, with no
    // terminator.
    std::vector<uint8_t> data;
    void Word(uint16_t v) { data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void Long(uint32_t v) { Word(uint16_t(v)), Word(uint16_t(v >> 16)); }
    void Reversed(const char (&code)[5]) { data.insert(data.end(), {uint8_t(code[3]), uint8_t(code[2]), uint8_t(code[1]), uint8_t(code[0])}); }
    void Text(const std::string &text) {
        data.push_back(uint8_t(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
};

// After the header and the suite come the one event's strings and codes, its fifteen parameter
// rows, and three closing zero words. ScriptTerminologyTest stops its truncations six bytes short
// of the end because of those three words.
TEST(PluginResources, AeteMatchesTheTerminologyTable) {
    Bytes b;
    b.Word(1);
    b.data.insert(b.data.end(), {1, 0});  // version 1.0
    b.Word(0);
    b.Word(0);
    b.Word(1);
    b.Text("Norvane Software");
    b.Text("Norvane Software");
    b.Reversed("KXA1");
    b.Word(1);
    b.Word(1);
    b.Word(1);
    b.Text("Vexolite Pro 3");
    b.Text("Vexolite Pro 3 filter plug-in");
    b.Reversed("KXA1");
    b.Reversed("KXA1");
    b.Reversed("null");
    b.Text("");
    b.Word(0);
    b.Reversed("#ImR");
    b.Text("");
    b.Word(0xB000);
    b.Word(15);
    struct Row { const char *name; char key[5]; char type[5]; const char *description; };
    const Row rows[] = {
        {"output spikes only", "opsO", "bool", "Vexolite output spikes only"},
        {"quantity", "qntY", "doub", "Vexolite quantity"},
        {"intensity", "Intn", "doub", "Vexolite intensity"},
        {"length", "Lngt", "doub", "Vexolite length"},
        {"angle", "Angl", "doub", "Vexolite angle"},
        {"number of points", "numP", "long", "Vexolite number of points"},
        {"spike sharpness", "spsH", "doub", "Vexolite spike sharpness"},
        {"spike spread", "spsP", "doub", "Vexolite spike spread"},
        {"saturation", "Strt", "doub", "Vexolite color saturation"},
        {"hue", "H   ", "doub", "Vexolite color hue"},
        {"rainbow intensity", "rbwI", "doub", "Vexolite rainbow intensity"},
        {"rainbow frequency", "rbwF", "doub", "Vexolite rainbow frequency"},
        {"secondary spike intensity", "sspI", "doub", "Vexolite secondary spike intensity"},
        {"soft flare brightness", "sflB", "doub", "Vexolite soft flare brightness"},
        {"ring flare brightness", "rflB", "doub", "Vexolite ring flare brightness"},
    };
    // Each parameter row is its name, key, type and description, followed by a zero word.
    for (const Row &row : rows) {
        b.Text(row.name);
        b.Reversed(row.key);
        b.Reversed(row.type);
        b.Text(row.description);
        b.Word(0);
    }
    b.Word(0);
    b.Word(0);
    b.Word(0);
    const std::span<const uint8_t> aete = AeteResource();
    EXPECT_EQ(std::vector<uint8_t>(aete.begin(), aete.end()), b.data);
}

// A version word, a zero long and a property count of 11 open the resource, matching the eleven
// property calls below. The property lambda pads after each entry. For example, "kind" ends at 10
// + 16 + 4 = 30, so it gets no padding. "name" adds 16 + 18 to reach 64, so it gets two zero bytes
// to reach 66.
TEST(PluginResources, PiplMatchesThePropertyTable) {
    Bytes b;
    b.Word(1);
    b.Long(0);
    b.Long(11);
    auto property = [&](const char (&key)[5], const std::vector<uint8_t> &data) {
        b.Reversed("8BIM");
        b.Reversed(key);
        b.Long(0);
        b.Long(uint32_t(data.size()));
        b.data.insert(b.data.end(), data.begin(), data.end());
        while (b.data.size() % 4 != 2) b.data.push_back(0);  // the header is 10 bytes long
    };
    // Counted text starts with a length byte, while the rest ends with a zero byte instead.
    auto text = [](const std::string &t, bool counted) {
        std::vector<uint8_t> d;
        if (counted) d.push_back(uint8_t(t.size()));
        d.insert(d.end(), t.begin(), t.end());
        if (!counted) d.push_back(0);
        return d;
    };
    property("kind", {'M', 'F', 'B', '8'});
    property("name", text("Vexolite Pro 3...", true));
    property("catg", text("Norvane Software", true));
    property("vers", {0, 0, 4, 0});
    property("8664", text("PluginMain", false));
    property("mode", {0x50, 0x00});
    // The event code appears here twice in the reversed byte order Reversed writes, followed by
    // the scope as zero-terminated text.
    std::vector<uint8_t> hstm = {0, 0, 0, 0, '1', 'A', 'X', 'K', '1', 'A', 'X', 'K', 0x80, 0x3E};
    const std::vector<uint8_t> scope = text("3D563487-AB5F-410A-89AE-895B49621DCB", false);
    hstm.insert(hstm.end(), scope.begin(), scope.end());
    property("hstm", hstm);
    property("enbl", text("in (PSHOP_ImageMode, RGBMode, GrayScaleMode, RGB48Mode, Gray16Mode, "
                          "RGB96Mode, Gray32Mode)", false));
    property("ms32", {0xFF, 0x7F, 0, 0, 0xFF, 0x7F, 0, 0});
    property("flly", {0x80, 0, 0, 0});
    std::vector<uint8_t> cases;
    for (int i = 0; i < 7; ++i) cases.insert(cases.end(), {1, 1, 0x0D, 0});
    property("fici", cases);
    const std::span<const uint8_t> pipl = PiplResource();
    EXPECT_EQ(std::vector<uint8_t>(pipl.begin(), pipl.end()), b.data);
}

// Loads the built module as a host would and checks that its exported terminology and size symbols
// give the same bytes as AeteResource in this process.
TEST(PluginResources, ModuleExportsTheTerminology) {
    void *module = dlopen(VEXOLITE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto *aete = static_cast<const uint8_t *>(dlsym(module, kFilterAeteSymbol));
    auto *size = static_cast<const uint32_t *>(dlsym(module, kFilterAeteSizeSymbol));
    ASSERT_TRUE(aete && size);
    EXPECT_EQ(*size, AeteResource().size());
    EXPECT_EQ(std::memcmp(aete, AeteResource().data(), *size), 0);
    dlclose(module);
}

}  // namespace
