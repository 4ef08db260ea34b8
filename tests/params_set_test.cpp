// The parameter set: conversion of older versions, access by identifier, the product callback
// and the slider table.
#include <gtest/gtest.h>

#include <cstring>

#include "params/current_parameters.h"
#include "params/parameter_operations.h"
#include "params/slider_definitions.h"
#include "runtime/run_status.h"
#include "test_support.h"

namespace {

// Copies the defaults and replaces all four version fields.
ParameterSet Version(int16_t major, int16_t minor, int16_t revision, int16_t build) {
    ParameterSet set = kDefaultSettings;
    set.majorVersion = major;
    set.minorVersion = minor;
    set.revision = revision;
    set.build = build;
    return set;
}

bool IsVersion7(const ParameterSet &set) {
    return set.majorVersion == 0 && set.minorVersion == 0 && set.revision == 0 && set.build == 7;
}

// The current set lives in a block of the test's own while the module's state points at it.
class CurrentSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        current_ = kDefaultSettings;
        BindCurrentParameters(&current_);
    }
    void TearDown() override { BindCurrentParameters(nullptr); }
    ParameterSet current_{};
};

// Tracing build 3: angle 45 becomes 450, quantity takes the intensity 70, rainbowFrequency 183
// becomes 128 and rainbowIntensity 60 becomes 100. Hue, ring flare and spread are cleared.
TEST(ParameterConversion, Version3BecomesTenthsQuantityAndCappedRainbow) {
    ParameterSet old = Version(0, 0, 0, 3);
    old.angle = 45;
    old.intensity = 70;
    old.rainbowFrequency = 183;
    old.rainbowIntensity = 60;
    old.colorHue = 11;             // bytes the old layout filled with other things
    old.ringFlareIntensity = 12;
    old.spikeSpread = 13;
    const std::optional<ParameterSet> converted = ConvertParameterSet(old);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(IsVersion7(*converted));
    EXPECT_EQ(converted->angle, 450);
    EXPECT_EQ(converted->quantity, 70);
    EXPECT_EQ(converted->rainbowFrequency, 128);
    EXPECT_EQ(converted->rainbowIntensity, 100);
    EXPECT_EQ(converted->colorHue, 0);
    EXPECT_EQ(converted->ringFlareIntensity, 0);
    EXPECT_EQ(converted->spikeSpread, 0);
    EXPECT_EQ(converted->intensity, 70);
}

TEST(ParameterConversion, EachOlderVersionKeepsWhatItHadAndClearsTheRest) {
    struct Case {
        int16_t build;
        int16_t angle, quantity, colorHue, ringFlare;
    };
    // Source values: angle 45, intensity 70, quantity 33, hue 44, ring flare 55, spread 66.
    for (const Case c : {Case{4, 45, 70, 0, 0}, Case{5, 45, 33, 44, 0}, Case{6, 45, 33, 44, 55}}) {
        ParameterSet old = Version(0, 0, 0, c.build);
        old.angle = 45;
        old.intensity = 70;
        old.quantity = 33;
        old.colorHue = 44;
        old.ringFlareIntensity = 55;
        old.spikeSpread = 66;
        const std::optional<ParameterSet> converted = ConvertParameterSet(old);
        ASSERT_TRUE(converted) << c.build;
        EXPECT_TRUE(IsVersion7(*converted));
        EXPECT_EQ(converted->angle, c.angle) << c.build;
        EXPECT_EQ(converted->quantity, c.quantity) << c.build;
        EXPECT_EQ(converted->colorHue, c.colorHue) << c.build;
        EXPECT_EQ(converted->ringFlareIntensity, c.ringFlare) << c.build;
        EXPECT_EQ(converted->spikeSpread, 0) << c.build;
    }
}

TEST(ParameterConversion, RainbowFrequencyTruncatesTowardsZero) {
    ParameterSet old = Version(0, 0, 0, 6);
    // Traced pairs for build 6: 0 becomes 67, 103 becomes 101, -500 becomes -102 and 100 stays
    // 100.
    for (auto [from, to] : {std::pair{0, 67}, std::pair{103, 101}, std::pair{-500, -102},
                            std::pair{100, 100}}) {
        old.rainbowFrequency = int16_t(from);
        EXPECT_EQ(ConvertParameterSet(old)->rainbowFrequency, to) << from;
    }
}

TEST(ParameterConversion, OtherVersionsYieldNothing) {
    // The current build 7, builds 2 and 8, and versions with a nonzero major, minor or revision
    // all convert to nothing.
    for (const ParameterSet &set : {Version(0, 0, 0, 7), Version(0, 0, 0, 2), Version(1, 0, 0, 3),
                                    Version(0, 1, 0, 5), Version(0, 0, 1, 4), Version(0, 0, 0, 8)})
        EXPECT_FALSE(ConvertParameterSet(set)) << set.majorVersion << '.' << set.minorVersion << '.'
                                               << set.revision << '.' << set.build;
}

TEST(ParameterConversion, VersionMismatchIsLogged) {
    testing_support::ReportRecorder recorder;
    const ParameterSet old = Version(0, 0, 0, 5);
    // Takes pointers to the first version field of the stored and expected sets. A mismatch
    // returns false and writes the log text below.
    EXPECT_FALSE(CheckParameterVersion(&old.majorVersion, &kDefaultSettings.majorVersion));
    EXPECT_TRUE(recorder.LogContains(
        "User Setting File version mismatch.\n\nFile Version = 0.0.0.5, Expected Version = "
        "0.0.0.7.\n\nConversion will be performed if possible."));
}

TEST(ParameterIdentifiers, AddressTheirFieldsAndRefuseTwelve) {
    ParameterSet set{};
    // Identifiers 1 to 16 each get 100 plus the identifier, which shows where each one lands. No
    // identifier reaches the version fields.
    for (int32_t id = 1; id <= 16; ++id) SetParameterById(set, id, 100 + id);
    EXPECT_EQ(set.intensity, 101);
    EXPECT_EQ(set.outputSpikesOnly, 111);
    EXPECT_EQ(set.quantity, 113);
    EXPECT_EQ(set.spikeSpread, 116);
    EXPECT_EQ(set.majorVersion, 0);
    // Identifier 12 and anything outside 1..16 are refused for writing, and read back as 0.
    EXPECT_FALSE(SetParameterById(set, 12, 5));
    EXPECT_FALSE(SetParameterById(set, 0, 5));
    EXPECT_FALSE(SetParameterById(set, 17, 5));
    EXPECT_EQ(GetParameterById(set, 12), 0);
    EXPECT_EQ(GetParameterById(set, 17), 0);
    EXPECT_EQ(GetParameterById(set, 16), 116);
    // Values are cut to 16 bits.
    EXPECT_TRUE(SetParameterById(set, 3, 0x12345));
    EXPECT_EQ(set.angle, 0x2345);
}

TEST_F(CurrentSetTest, CallbackCodesActOnTheCurrentSet) {
    current_.intensity = 80;
    current_.build = 5;  // a snapshot always carries the current version

    // Each code's result comes back as an integer and is cast to a pointer when the code returns a
    // record.
    auto *version = reinterpret_cast<const ParameterSet *>(ParameterSetOperation(0, nullptr, 0, 0));
    EXPECT_TRUE(IsVersion7(*version));

    auto *snapshot = reinterpret_cast<ParameterSet *>(ParameterSetOperation(2, nullptr, 0, 0));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(IsVersion7(*snapshot));
    EXPECT_EQ(snapshot->intensity, 80);
    // A snapshot is a record of kParameterRecordSize bytes, zero after the set itself.
    const uint8_t zeros[kParameterRecordSize - sizeof(ParameterSet)] = {};
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(snapshot) + sizeof(ParameterSet), zeros,
                          sizeof zeros), 0);

    // Equality ignores the version fields.
    ParameterSet other = current_;
    other.majorVersion = 9;
    EXPECT_EQ(ParameterSetOperation(4, &other, 0, 0), 1);
    other.spikeSpread = 1;
    EXPECT_EQ(ParameterSetOperation(4, &other, 0, 0), 0);

    // Code 3 copies the whole passed set into current_, including the differing version and
    // spread, and returns 1.
    EXPECT_EQ(ParameterSetOperation(3, &other, 0, 0), 1);
    EXPECT_EQ(std::memcmp(&current_, &other, sizeof other), 0);

    // Code 8 writes value 9 to identifier 4 and code 7 reads it back. For the refused identifier
    // 12, both return 0.
    EXPECT_EQ(ParameterSetOperation(8, nullptr, 4, 9), 1);
    EXPECT_EQ(ParameterSetOperation(7, nullptr, 4, 0), 9);
    EXPECT_EQ(ParameterSetOperation(8, nullptr, 12, 9), 0);
    EXPECT_EQ(ParameterSetOperation(7, nullptr, 12, 0), 0);

    // Code 6 resets every byte of current_ to the defaults.
    EXPECT_EQ(ParameterSetOperation(6, nullptr, 0, 0), 1);
    EXPECT_EQ(std::memcmp(&current_, &kDefaultSettings, sizeof current_), 0);

    auto *defaults = reinterpret_cast<ParameterSet *>(ParameterSetOperation(1, nullptr, 0, 0));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(std::memcmp(defaults, &kDefaultSettings, sizeof kDefaultSettings), 0);

    const ParameterSet old = Version(0, 0, 0, 7);
    // A set already at the current version returns 0 from code 5.
    EXPECT_EQ(ParameterSetOperation(5, &old, 0, 0), 0);
    // Both records returned by codes 1 and 2 are released with FreeParameterRecord.
    FreeParameterRecord(snapshot);
    FreeParameterRecord(defaults);
}

TEST(SliderDefinitions, TableMatchesTheDefaultsAndShowsDecimals) {
    ParameterSet fromSliders = kDefaultSettings;
    // Writing each main slider's default through its identifier must reproduce the default set
    // byte for byte.
    for (const SliderDefinition &slider : MainSliderDefinitions())
        SetParameterById(fromSliders, slider.identifier, slider.defaultValue);
    EXPECT_EQ(std::memcmp(&fromSliders, &kDefaultSettings, sizeof fromSliders), 0);
    EXPECT_EQ(MainSliderDefinitions().size(), 14u);
    EXPECT_EQ(EditorSliderDefinitions().size(), 6u);

    const SliderDefinition &angle = MainSliderDefinitions()[3];
    EXPECT_STREQ(angle.name, "Angle (A)");
    // The angle slider shows tenths, so 456 becomes "45.6" and -5 becomes "-0.5". Slider 0 shows
    // no decimals, and editor slider 4 shows hundredths, so -2500 becomes "-25.00".
    EXPECT_EQ(FormatSliderValue(angle, 456), "45.6");
    EXPECT_EQ(FormatSliderValue(angle, -5), "-0.5");
    EXPECT_EQ(FormatSliderValue(MainSliderDefinitions()[0], 50), "50");
    EXPECT_EQ(FormatSliderValue(EditorSliderDefinitions()[4], -2500), "-25.00");
}

}  // namespace
