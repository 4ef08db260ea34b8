// The image travels from the host kit through PluginMain and back, for every supported mode.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "host/plugin_globals.h"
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

// The host's record and result cell live in the host's session; after the call nothing of the
// module may reach them (a later paint's progress once called into a session that was gone).
TEST(PluginStart, TheHostsRecordIsForgottenWhenTheCallReturns) {
    Document doc = PatternDocument(3, 16, 12, false, false, 3);
    HostState state;
    {
        HostSession session(state, doc, WithoutEffects());
        ASSERT_EQ(session.Run(PluginMain), 0);
    }
    EXPECT_EQ(gFilterRecord, nullptr);
    EXPECT_EQ(gResult, nullptr);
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

// A float frame with one bright star on a background of values the effects must not disturb:
// negative sky (also tiny, huge and -0), not-a-number, zero and small positive values.
Document StarOnBackground(int16_t mode, bool transparency, const std::vector<float> &background) {
    Document doc = hostkit::MakeDocument(mode, 64, 64, transparency);
    auto *samples = reinterpret_cast<float *>(doc.pixels.data());
    for (int32_t y = 0; y < doc.height; ++y)
        for (int32_t x = 0; x < doc.width; ++x) {
            const float star = std::exp(-float((x - 32) * (x - 32) + (y - 32) * (y - 32)) / 4.0f);
            for (int p = 0; p < doc.planes(); ++p) {
                const size_t at = (size_t(y) * 64 + size_t(x)) * size_t(doc.planes()) + size_t(p);
                const float sky = background[(at * 7) % background.size()];
                samples[at] = p == doc.colorPlanes ? 1.0f : (star > 0.01f ? star : sky);
            }
        }
    return doc;
}

struct FloatSkyCase {
    int16_t mode;
    bool transparency;
};

class FloatSky : public ::testing::TestWithParam<FloatSkyCase> {};

// Every sample the effects leave alone comes back bit for bit; a sample they change gets what
// it gets where the sky is cleared to 0 (a negative sample is black to the effects).
TEST_P(FloatSky, SamplesTheEffectsDoNotReachKeepEveryBit) {
    const FloatSkyCase c = GetParam();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> background = {-0.25f, -1e-40f, -0.0f, -1e30f, nan, 1e-3f, -3.0f, 0.0f, -1e-3f};
    std::vector<float> clearedBackground;
    for (float v : background) clearedBackground.push_back(std::signbit(v) ? 0.0f : v);
    const Document sky = StarOnBackground(c.mode, c.transparency, background);
    const Document black = StarOnBackground(c.mode, c.transparency, clearedBackground);
    const ParameterSet settings = effects_testing::SpikesOnly(4, 450, 10);  // a thin diagonal cross
    int16_t result = 0;
    const Document blackOut = effects_testing::RunFilter(black, effects_testing::PlayingSettings(settings), &result);
    ASSERT_EQ(result, 0);
    const Document skyOut = effects_testing::RunFilter(sky, effects_testing::PlayingSettings(settings), &result);
    ASSERT_EQ(result, 0);

    const size_t count = sky.pixels.size() / 4;
    size_t reached = 0, keptNegative = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto bits = [i](const Document &d) {
            uint32_t v;
            std::memcpy(&v, d.pixels.data() + i * 4, 4);
            return v;
        };
        float before;
        std::memcpy(&before, sky.pixels.data() + i * 4, 4);
        if (bits(blackOut) != bits(black)) {
            ++reached;
            EXPECT_EQ(bits(skyOut), bits(blackOut)) << "sample " << i;
        } else {
            EXPECT_EQ(bits(skyOut), bits(sky)) << "sample " << i << " was " << before;
            keptNegative += std::signbit(before) && before != 0.0f;
        }
    }
    EXPECT_GT(reached, 50u);        // the star got its effects
    EXPECT_GT(keptNegative, 1000u);  // and the negative sky around them stayed
}

INSTANTIATE_TEST_SUITE_P(FloatModes, FloatSky,
                         ::testing::Values(FloatSkyCase{16, false}, FloatSkyCase{16, true},
                                           FloatSkyCase{17, false}, FloatSkyCase{17, true}),
                         [](const ::testing::TestParamInfo<FloatSkyCase> &p) {
                             return std::string(p.param.mode == 16 ? "rgb" : "gray") +
                                    (p.param.transparency ? "_alpha" : "");
                         });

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

// A host still reading its file hands the pixels over when the filter first asks for them (the
// session's start when it keeps a working copy, else the first advanceState): the run gives what
// it gives with the pixels there from the start, and the host is asked once.
TEST(PluginStart, PixelsThatArriveWhenFirstAskedForGiveTheSameResult) {
    for (const bool inPlace : {false, true}) {
        Document ready = PatternDocument(3, 37, 23, false, false, 5);
        Document late = ready;
        const hostkit::PixelBytes pixels = late.pixels;
        late.pixels = {};
        HostOptions options;
        options.outputInPlace = inPlace;
        HostState readyState, lateState;
        HostSession readySession(readyState, ready, options);
        ASSERT_EQ(readySession.Run(PluginMain), 0);
        int asked = 0;
        options.waitForPixels = [&] {
            ++asked;
            late.pixels = pixels;
            return true;
        };
        HostSession lateSession(lateState, late, options);
        ASSERT_EQ(lateSession.Run(PluginMain), 0) << inPlace;
        EXPECT_EQ(asked, 1) << inPlace;
        EXPECT_EQ(late.pixels, ready.pixels) << inPlace;
    }
}

TEST(PluginStart, PixelsThatNeverArriveFailTheRunWithAMessage) {
    ReportRecorder recorder;
    Document doc = PatternDocument(3, 8, 8, false, false);
    const hostkit::PixelBytes before = doc.pixels;
    HostState state;
    HostOptions options;
    options.outputInPlace = true;
    options.waitForPixels = [] { return false; };
    HostSession session(state, doc, options);
    EXPECT_EQ(session.Run(PluginMain), kHostParamErr);
    EXPECT_TRUE(recorder.MessageContains("Could not read input image."));
    EXPECT_EQ(doc.pixels, before);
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
        // The filter reads the whole document, so memory follows the document's size (told
        // here without the pixels of so large an image).
        const DocumentDescription large{c.width, c.height, c.mode == 11 ? 16 : 8, c.mode};
        session.record().documentInfo = &large;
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
