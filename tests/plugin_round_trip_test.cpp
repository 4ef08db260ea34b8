// The image travels from the host kit through PluginMain and back, for every supported mode.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <tuple>

#include "hostkit/host_session.h"
#include "effects_test_support.h"
#include "test_support.h"

extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

using hostkit::Document;
using hostkit::HostOptions;
using hostkit::HostSession;
using hostkit::HostState;
using testing_support::PatternDocument;
using testing_support::ReportRecorder;

struct RoundTripCase {
    int16_t mode;
    bool transparency;
    bool selection;
    int16_t tile;
    bool bigDocument;
};

class PluginRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Settings under which no detected star receives effects, so the image travels unchanged.
HostOptions WithoutEffects() {
    ParameterSet settings = kDefaultSettings;
    settings.quantity = 0;
    return effects_testing::PlayingSettings(settings);
}

TEST_P(PluginRoundTrip, DocumentComesBackByteExact) {
    const RoundTripCase c = GetParam();
    Document doc = PatternDocument(c.mode, 37, 23, c.transparency, c.selection, 7);
    doc.iccProfile = {1, 2, 3, 4};
    const Document original = doc;
    HostState state;
    HostOptions options = WithoutEffects();
    options.tileWidth = options.tileHeight = c.tile;
    options.offerBigDocument = c.bigDocument;
    HostSession session(state, doc, options);
    ASSERT_EQ(session.Run(PluginMain), 0);
    EXPECT_EQ(doc.pixels, original.pixels);
    EXPECT_EQ(doc.selection, original.selection);
    EXPECT_EQ(doc.iccProfile, original.iccProfile);
}

std::vector<RoundTripCase> AllRoundTripCases() {
    std::vector<RoundTripCase> cases;
    for (int16_t mode : {1, 3, 10, 11, 16, 17})
        for (bool transparency : {false, true})
            for (bool selection : {false, true})
                for (int16_t tile : {0, 1, 7, 4096})
                    cases.push_back({mode, transparency, selection, tile, tile != 7});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<RoundTripCase> &info) {
    const RoundTripCase &c = info.param;
    return "mode" + std::to_string(c.mode) + (c.transparency ? "_alpha" : "") +
           (c.selection ? "_mask" : "") + "_tile" + std::to_string(c.tile) +
           (c.bigDocument ? "" : "_rect16");
}

INSTANTIATE_TEST_SUITE_P(AllModes, PluginRoundTrip, ::testing::ValuesIn(AllRoundTripCases()), CaseName);

// The document's profile in the bytes an image file would carry.
std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

TEST(PluginStart, DocumentWithAnEmbeddedProfileComesBackByteExact) {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.8);
    const cmsCIExyY d65{0.3127, 0.329, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const std::vector<uint8_t> rgb = ProfileBytes(cmsCreateRGBProfile(&d65, &primaries, curves));
    const std::vector<uint8_t> gray = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);

    for (int16_t mode : {1, 3, 10, 11, 16, 17}) {
        ReportRecorder recorder;
        const bool isGray = mode == 1 || mode == 10 || mode == 17;
        Document doc = PatternDocument(mode, 37, 23, true, true, 11);
        doc.iccProfile = isGray ? gray : rgb;
        const Document original = doc;
        HostState state;
        HostSession session(state, doc, WithoutEffects());
        ASSERT_EQ(session.Run(PluginMain), 0) << mode;
        EXPECT_EQ(doc.pixels, original.pixels) << mode;
        EXPECT_EQ(doc.selection, original.selection) << mode;
        EXPECT_EQ(doc.iccProfile, original.iccProfile) << mode;
        EXPECT_FALSE(recorder.LogContains("Could not open host editor-provided image color profile."));
    }
}

TEST(PluginStart, NegativeFloatsAreReadAsZero) {
    Document doc = PatternDocument(16, 4, 3, false, false);
    const float negative = -0.25f;
    std::memcpy(doc.pixels.data(), &negative, 4);
    HostState state;
    HostSession session(state, doc);
    ASSERT_EQ(session.Run(PluginMain), 0);
    float red;
    std::memcpy(&red, doc.pixels.data(), 4);
    EXPECT_EQ(red, 0.0f);
}

TEST(PluginStart, UnsupportedModeLeavesParamErrorAndDocumentUntouched) {
    ReportRecorder recorder;
    Document doc = hostkit::MakeDocument(4 /* CMYK */, 8, 8, false);
    doc.pixels.assign(doc.pixels.size(), 77);
    const Document original = doc;
    HostState state;
    HostSession session(state, doc);
    EXPECT_EQ(session.Run(PluginMain), -50);
    EXPECT_EQ(doc.pixels, original.pixels);
    EXPECT_TRUE(recorder.LogContains("Error:  Unexpected image mode 4 in ReadHostImage()."));
    EXPECT_TRUE(recorder.LogContains("ReadHostImage failed in DoStart(), *gResult set to -50."));
}

TEST(PluginStart, CancelDuringWritingStopsAfterTheTileAndKeepsTheDocument) {
    // Two write tiles across; the host says "abort" at the progress shown after the first.
    Document doc = PatternDocument(3, 2100, 40, false, false);
    const Document original = doc;
    HostState state;
    HostOptions options = WithoutEffects();
    options.tileWidth = options.tileHeight = 4096;
    HostSession *running = nullptr;
    int progressCalls = 0;
    int writingProgressCalls = 0;
    options.onProgress = [&](int32_t, int32_t) { ++progressCalls; };
    // 3 planes are read; from the 4th advanceState on the filter is writing.
    options.shouldAbort = [&] {
        if (!running || running->advanceStateCalls() <= 3) return false;
        return ++writingProgressCalls >= 1;
    };
    HostSession session(state, doc, options);
    running = &session;
    EXPECT_EQ(session.Run(PluginMain), -128);
    EXPECT_EQ(doc.pixels, original.pixels);
    // 3 planes read, 3 planes written for the first tile, nothing after the cancel.
    EXPECT_EQ(session.advanceStateCalls(), 6);
    EXPECT_EQ(writingProgressCalls, 1);
    EXPECT_GE(progressCalls, 1);
}

TEST(PluginStart, HostReadErrorIsPassedThroughAndShown) {
    ReportRecorder recorder;
    Document doc = PatternDocument(3, 8, 8, false, false);
    HostState state;
    HostOptions options;
    options.failAdvanceStateCall = 2;
    options.failAdvanceStateWith = -108;
    HostSession session(state, doc, options);
    EXPECT_EQ(session.Run(PluginMain), -108);
    EXPECT_TRUE(recorder.MessageContains("Error - Exiting Plug-in: Could not read input image."));
}

TEST(PluginStart, SuspendsTheWatchCursorThroughThePropertySuite) {
    Document doc = PatternDocument(1, 4, 4, false, false);
    HostState state;
    HostSession session(state, doc);
    ASSERT_EQ(session.Run(PluginMain), 0);
    EXPECT_EQ(session.watchCursorSuspensions(), 1);
}

TEST(PluginSelectors, PrepareWithoutParametersCreatesHandlesWithDefaults) {
    Document doc = PatternDocument(3, 4, 4, false, false);
    HostState state;
    HostSession session(state, doc);
    ASSERT_EQ(session.Call(PluginMain, 2), 0);
    ASSERT_NE(state.parametersHandle, nullptr);
    ASSERT_NE(state.dataCell, 0);
    const auto parameters = HostState::HandleBytes(state.parametersHandle);
    ASSERT_EQ(parameters.size(), 38u);
    EXPECT_EQ(parameters[6], 7);   // build 7 of version 0.0.0.7
    EXPECT_EQ(parameters[8], 50);  // intensity
    EXPECT_EQ(HostState::HandleBytes(reinterpret_cast<HostHandle>(state.dataCell)),
              std::vector<uint8_t>{1});
}

TEST(PluginSelectors, PrepareNegotiatesMemory) {
    struct Case {
        int32_t width, height, maxSpace;
        int16_t mode;
        int32_t expectedMaxSpace, expectedBufferSpace;
    };
    const Case cases[] = {
        // 3 planes, no mask: maxSpace lowered to 2 x 1024 x 1024 x 3.
        {3000, 2000, 100'000'000, 3, 6'291'456, 16 * (3000 * 2000 + 1'250'000)},
        // A smaller maxSpace stays.
        {3000, 2000, 1'000'000, 3, 1'000'000, 16 * (3000 * 2000 + 1'250'000)},
        // Large 16-bit image: bufferSpace capped.
        {30000, 30000, 100'000'000, 11, 6'291'456, 1'000'000'000},
    };
    for (const Case &c : cases) {
        Document doc = hostkit::MakeDocument(c.mode, 2, 2, false);
        HostState state;
        HostOptions options;
        options.filterRect = HostRect32{0, 0, c.height, c.width};
        options.maxSpace = c.maxSpace;
        HostSession session(state, doc, options);
        ASSERT_EQ(session.Call(PluginMain, 2), 0);
        EXPECT_EQ(session.record().maxSpace, c.expectedMaxSpace) << c.width << "x" << c.height;
        EXPECT_EQ(session.record().bufferSpace, c.expectedBufferSpace) << c.width << "x" << c.height;
    }
}

TEST(PluginSelectors, ContinueAsksForNothingMore) {
    Document doc = PatternDocument(3, 4, 4, false, false);
    HostState state;
    HostSession session(state, doc);
    session.record().bigDocumentData->inRect32 = {0, 0, 4, 4};
    session.record().inRect = {0, 0, 4, 4};
    ASSERT_EQ(session.Call(PluginMain, 2), 0);
    ASSERT_EQ(session.Call(PluginMain, 4), 0);
    const HostRect32 in = session.record().bigDocumentData->inRect32;
    EXPECT_TRUE(in.right == 0 && in.bottom == 0 && in.left == 0 && in.top == 0);
}

TEST(PluginSelectors, MissingHandlesAtStartGiveBadHandles) {
    Document doc = PatternDocument(3, 4, 4, false, false);
    HostState state;
    HostSession session(state, doc);
    EXPECT_EQ(session.Call(PluginMain, 3), -30100);
}

}  // namespace

#include "hostkit/sample_codec.h"

namespace {

TEST(HostSampleCodec, SixteenBitConversionsRoundToNearest) {
    for (uint32_t v = 0; v <= 65535; ++v)
        ASSERT_EQ(hostkit::ToHost16(uint16_t(v)), (v * 32768 + 32767) / 65535) << v;
    for (uint32_t h = 0; h <= 32768; ++h)
        ASSERT_EQ(hostkit::FromHost16(uint16_t(h)), (h * 65535 + 16384) / 32768) << h;
}

}  // namespace
