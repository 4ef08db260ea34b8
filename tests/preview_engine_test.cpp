// The preview engine on real OpenGL (llvmpipe, EGL, no X server): the rebuild rules, the
// single pending slot, termination of a running request, and a forced shut-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "color_test_support.h"
#include "detect/effect_visibility.h"
#include "detect/light_source_table.h"
#include "effects/filter_run.h"
#include "preview/headless_proxy.h"
#include "preview/preview_effects.h"
#include "preview/rebuild_rules.h"
#include "preview/render_thread_count.h"
#include "preview/scaled_proxy_layer.h"
#include "preview/screen_stretch.h"
#include "test_support.h"

namespace {

RenderingParameterSet BaseRequest() {
    RenderingParameterSet set;
    set.settings = kDefaultSettings;
    set.zoom = 100.0;
    set.preview = 1;
    set.valid = 1;
    return set;
}

// ---- The rules, as a table of one change each.

struct RuleCase {
    const char *change;
    void (*apply)(RenderingParameterSet &);
    bool rebuilt[PREVIEWSHAPE_COUNT];  // primary, secondary, soft flare, ring flare
};

const RuleCase kRuleCases[] = {
    {"angle", [](RenderingParameterSet &s) { s.settings.angle = 150; }, {true, true, false, false}},
    {"scroll", [](RenderingParameterSet &s) { s.scrollPosition[0] = 40; }, {false, false, true, true}},
    {"zoom", [](RenderingParameterSet &s) { s.zoom = 50.0; }, {false, false, true, true}},
    {"points", [](RenderingParameterSet &s) { s.settings.numberOfPoints = 6; }, {true, false, false, false}},
    {"secondary", [](RenderingParameterSet &s) { s.settings.secondarySpikeIntensity = 60; }, {false, true, false, false}},
    {"soft flare", [](RenderingParameterSet &s) { s.settings.softFlareIntensity = 10; }, {false, false, true, false}},
    {"quantity", [](RenderingParameterSet &s) { s.settings.quantity = 70; }, {true, true, true, true}},
    {"table", [](RenderingParameterSet &s) { s.tableChangeCount = 3; }, {true, true, true, true}},
    {"focus", [](RenderingParameterSet &s) { s.focus = 1; }, {false, false, false, false}},
};

TEST(PreviewRebuildRules, EachChangeRebuildsTheShapesThatDependOnIt) {
    for (const RuleCase &c : kRuleCases) {
        const RenderingParameterSet before = BaseRequest();
        RenderingParameterSet after = before;
        c.apply(after);
        for (int32_t kind = 0; kind < PREVIEWSHAPE_COUNT; ++kind)
            EXPECT_EQ(PreviewShapeNeedsBuild(kind, after, before), c.rebuilt[kind]) << c.change << " kind " << kind;
    }
}

TEST(PreviewRebuildRules, AFailedBuildWaitsUntilTheLoadFallsBelowNinetyPercent) {
    RenderingParameterSet failed = BaseRequest();
    failed.settings.quantity = 100;
    failed.settings.spikeSharpness = 50;
    failed.valid = 0;
    RenderingParameterSet now = failed;
    now.valid = 1;
    now.settings.angle = 300;  // a change that would rebuild a successful build
    EXPECT_FALSE(PreviewShapeNeedsBuild(PREVIEWSHAPE_PRIMARY_SPIKES, now, failed));
    now.settings.quantity = 90;  // 90 %: not below
    EXPECT_FALSE(PreviewShapeNeedsBuild(PREVIEWSHAPE_PRIMARY_SPIKES, now, failed));
    now.settings.quantity = 89;
    EXPECT_TRUE(PreviewShapeNeedsBuild(PREVIEWSHAPE_PRIMARY_SPIKES, now, failed));
    now.settings.quantity = 100;
    now.settings.spikeSharpness = 56;  // above 111 % of 50
    EXPECT_TRUE(PreviewShapeNeedsBuild(PREVIEWSHAPE_PRIMARY_SPIKES, now, failed));
    EXPECT_FALSE(PreviewShapeNeedsBuild(PREVIEWSHAPE_SOFT_FLARE, now, failed)) << "flares do not retry on sharpness";
}

TEST(PreviewRebuildRules, ViewAndEffectChangesMakeTheRightLayersStale) {
    const RenderingParameterSet before = BaseRequest();
    RenderingParameterSet scrolled = before, angled = before, focused = before;
    scrolled.scrollPosition[1] = 7;
    angled.settings.angle = 10;
    focused.focus = 1;
    const RequestChanges s = CompareRenderingRequests(scrolled, before);
    const RequestChanges a = CompareRenderingRequests(angled, before);
    const RequestChanges f = CompareRenderingRequests(focused, before);
    EXPECT_TRUE(s.view && !s.effects && s.any);
    EXPECT_TRUE(!a.view && a.effects && a.any);
    EXPECT_TRUE(!f.view && !f.effects && f.any);
}

// ---- The render thread.

class PreviewEngine : public color_testing::ColorStateTest {
protected:
    void SetUp() override {
        ColorStateTest::SetUp();
        unsetenv("DISPLAY");
        const ImageRect rect = {0, 0, 200, 150};
        ASSERT_TRUE(CreateImage(&image_, rect, rect, IMAGEMODE_RGB8, GetStandardProfile(), false, false));
        FillImageRect(&image_, {0x100000, 0x100000, 0x100000, kFullFraction, kFullFraction}, rect);
    }
    void TearDown() override {
        EmptyLightSourceTable(&table_);
        DestroyImage(&image_);
        ColorStateTest::TearDown();
    }
    // User stars (always drawn) on a grid over the image.
    void AddStars(int32_t count) {
        ASSERT_EQ(ReallocateBuffer(uint64_t(count) * sizeof(LightSource), &table_.entries), 0);
        for (int32_t i = 0; i < count; ++i) {
            LightSource s{};
            s.x = 10 + (i * 37) % 180;
            s.y = 10 + (i * 53) % 130;
            s.radius = 2;
            s.radiusSquared = 4;
            s.brightness = s.red = s.green = s.blue = s.intensityFactor = kFullFraction;
            s.kind = LIGHTSOURCE_USER;
            table_.Entries()[i] = s;
        }
        table_.count = count;
    }
    PreviewInputs Inputs() {
        PreviewInputs in;
        in.hostImage = &image_;
        in.table = &table_;
        in.imageMode = IMAGEMODE_RGB8;
        in.width = 160;
        in.height = 120;
        in.forceSoftware = true;
        return in;
    }
    static RenderingParameterSet Request() {
        RenderingParameterSet set = BaseRequest();
        set.proxyRect[2] = 160;
        set.proxyRect[3] = 120;
        return set;
    }

    Image image_;
    LightSourceTable table_;
};

struct TraceLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    static void Trace(void *context, const char *message, const RenderingParameterSet *) {
        auto *self = static_cast<TraceLog *>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.push_back(message);
    }
    int Count(const std::string &text) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const std::string &line : lines) n += line.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(PreviewEngine, ANewerRequestReplacesThePendingOneAndOnlyTheNewestIsRendered) {
    AddStars(4);
    TraceLog trace;
    HeadlessProxy proxy(Inputs());
    proxy.SetHooks({&trace, nullptr, TraceLog::Trace, nullptr, nullptr});
    ASSERT_TRUE(proxy.Start(Request()));
    ASSERT_TRUE(proxy.WaitForFrames(1, 60000));

    // While the user-interface thread holds the resize lock the render thread cannot take the
    // slot, so the three requests meet there.
    BackgroundTask *task = proxy.task();
    ASSERT_EQ(platform::WaitForSingleObject(platform::AsWaitable(task->ResizeInProgressMutex), platform::kInfinite),
              platform::WAIT_OBJECT_0);
    for (int16_t angle : {100, 200, 300}) {
        RenderingParameterSet set = Request();
        set.settings.angle = angle;
        proxy.SetState(set);
        proxy.Invalidate();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::ReleaseMutex(task->ResizeInProgressMutex);
    ASSERT_TRUE(proxy.WaitForFrames(2, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    proxy.PumpMessages();
    const std::deque<uint32_t> rendered = proxy.renderedSequence();
    ASSERT_EQ(rendered.size(), 2u) << "one rendering for the three requests";
    EXPECT_EQ(rendered[1], rendered[0] + 3) << "the last of the three";
    EXPECT_EQ(trace.Count("Removed pending requests."), 2);
    proxy.Stop();
    EXPECT_EQ(proxy.result(), 0);
}

TEST_F(PreviewEngine, BuildsFollowTheRulesAndAFailedBuildWaitsForALowerLoad) {
    AddStars(6);
    HeadlessProxy proxy(Inputs());
    RenderingParameterSet set = Request();
    ASSERT_TRUE(proxy.Start(set));
    ASSERT_TRUE(proxy.WaitForFrames(1, 60000));
    PreviewEffects *effects = LayerPreviewEffects(proxy.task()->layer);
    ASSERT_NE(effects, nullptr);
    auto builds = [&] { return std::vector<uint32_t>(effects->builds, effects->builds + PREVIEWSHAPE_COUNT); };
    const std::vector<uint32_t> first = builds();
    EXPECT_EQ(first, (std::vector<uint32_t>{1, 1, 1, 1}));

    uint64_t frames = 1;
    auto render = [&](const RenderingParameterSet &next) {
        proxy.SetState(next);
        proxy.Invalidate();
        ASSERT_TRUE(proxy.WaitForFrames(++frames, 60000));
    };
    set.settings.angle = 450;
    render(set);
    EXPECT_EQ(builds(), (std::vector<uint32_t>{2, 2, 1, 1})) << "angle: spikes only";
    set.zoom = 200.0;
    render(set);
    set.scrollPosition[0] = 30;
    render(set);
    EXPECT_EQ(builds(), (std::vector<uint32_t>{2, 2, 3, 3})) << "zoom and scroll: flares only";

    // A build that runs out of room is not tried again until the load falls enough.
    testing_support::ReportRecorder recorder;
    effects->quadLimit = 2;
    set.settings.quantity = 100;
    render(set);
    EXPECT_TRUE(recorder.MessageContains("Try lowering the effect settings."));
    const std::vector<uint32_t> failed = builds();
    set.settings.quantity = 95;
    set.settings.angle = 460;
    render(set);
    EXPECT_EQ(builds()[PREVIEWSHAPE_PRIMARY_SPIKES], failed[PREVIEWSHAPE_PRIMARY_SPIKES]) << "95 % is not enough";
    effects->quadLimit = 0;
    set.settings.quantity = 89;
    render(set);
    EXPECT_EQ(builds()[PREVIEWSHAPE_PRIMARY_SPIKES], failed[PREVIEWSHAPE_PRIMARY_SPIKES] + 1);
    EXPECT_EQ(proxy.framesFailed(), 2u) << "the failed builds' renderings";
    proxy.Stop();
}

TEST_F(PreviewEngine, TerminationCutsALongBuildShort) {
    AddStars(60000);
    TraceLog trace;
    HeadlessProxy proxy(Inputs());
    proxy.SetHooks({&trace, nullptr, TraceLog::Trace, nullptr, nullptr});
    RenderingParameterSet set = Request();
    set.settings.numberOfPoints = 32;
    set.settings.secondarySpikeIntensity = 100;
    ASSERT_TRUE(proxy.Start(set));
    // The first rendering starts once the hand-shake has asked for it.
    for (int i = 0; i < 2000 && trace.Count("Parameter Set Processing started.") == 0; ++i) {
        proxy.PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(trace.Count("Parameter Set Processing started."), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    proxy.Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(proxy.framesRendered(), 0u);
    EXPECT_EQ(trace.Count("Parameter Set Processing Aborted."), 1);
    EXPECT_LT(seconds, 10.0) << "stopped at its next check, not at the end of the build";
    EXPECT_EQ(RunningRenderThreads(), 0);
}

// The editor adds effects on the user-interface thread while the render thread builds. The
// table the analysis leaves is exactly full, so each addition moves it; the render thread must
// never read the moved-away entries, and the rendering after the last edit draws every effect.
TEST_F(PreviewEngine, EffectsAddedWhileABuildRunsAreDrawnByTheNextRendering) {
    AddStars(3000);
    HeadlessProxy proxy(Inputs());
    RenderingParameterSet set = Request();
    ASSERT_TRUE(proxy.Start(set));
    ASSERT_TRUE(proxy.WaitForFrames(1, 60000));
    int32_t added = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(ReallocateBufferPreserveContents(uint64_t(table_.count) * sizeof(LightSource), &table_.entries), 0);
        const int64_t index = AddEffectAtPoint(&table_, {20 + added % 150, 15 + added % 110});
        ASSERT_GE(index, 0);
        // As the editor does when it opens the new star and the brightness is turned up.
        LightSource &star = table_.Entries()[index];
        star.kind = LIGHTSOURCE_USER;
        star.brightness = star.red = star.green = star.blue = kFullFraction;
        AnnounceLightSourceChange(&table_);
        ++added;
        set.tableChangeCount = table_.changeCount.load();
        proxy.SetState(set);
        proxy.Invalidate();
        proxy.PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const uint32_t last = proxy.task()->sequence - 1;
    for (int i = 0; i < 600 && (proxy.renderedSequence().empty() || proxy.renderedSequence().back() != last); ++i)
        proxy.WaitForFrames(proxy.framesRendered() + proxy.framesFailed() + 1, 100);
    ASSERT_EQ(proxy.renderedSequence().back(), last);
    EXPECT_EQ(proxy.framesFailed(), 0u);
    const PreviewEffects *effects = LayerPreviewEffects(proxy.task()->layer);
    EXPECT_EQ(effects->shapes[PREVIEWSHAPE_PRIMARY_SPIKES].quads,
              uint64_t(3000 + added) * uint64_t(set.settings.numberOfPoints));
    proxy.Stop();
    EXPECT_EQ(proxy.result(), 0);
}

// Spike quads end where what is left of them is too faint to change the frame: the frame is the
// one that whole quads draw, for stars from faint to over-range.
TEST_F(PreviewEngine, ShortenedSpikeQuadsDrawTheFrameThatWholeQuadsDraw) {
    AddStars(40);
    for (int64_t i = 0; i < table_.count; ++i) {
        LightSource &s = table_.Entries()[i];
        s.brightness = s.red = s.green = s.blue = uint32_t(kFullFraction >> (i % 12));
        s.green = s.green / 4 * 3;
    }
    HeadlessProxy proxy(Inputs());
    RenderingParameterSet set = Request();
    set.settings.length = 60;
    set.settings.secondarySpikeIntensity = 80;
    ASSERT_TRUE(proxy.Start(set));
    ASSERT_TRUE(proxy.WaitForFrames(1, 60000));
    PreviewEffects *effects = LayerPreviewEffects(proxy.task()->layer);
    ASSERT_GT(effects->negligible, 0.0f) << "spike quads are shortened";
    std::vector<uint8_t> shortened(160 * 120 * 4), whole(shortened.size());
    ASSERT_TRUE(proxy.CopyFrame(shortened.data()));

    effects->negligible = 0.0f;
    set.tableChangeCount = 1;  // the geometry is built again
    proxy.SetState(set);
    proxy.Invalidate();
    ASSERT_TRUE(proxy.WaitForFrames(2, 60000));
    ASSERT_TRUE(proxy.CopyFrame(whole.data()));
    proxy.Stop();
    // A shorter quad interpolates its texture coordinates from other corners, which can move a
    // value rounded at half a step by one.
    int64_t lit = 0, differing = 0, largest = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        lit += whole[i] > 0 && i % 4 != 3;
        differing += whole[i] != shortened[i];
        largest = std::max<int64_t>(largest, std::abs(int(whole[i]) - int(shortened[i])));
    }
    EXPECT_GT(lit, 2000) << "spikes of every strength were drawn";
    EXPECT_LE(largest, 1);
    EXPECT_LE(differing * 1000, lit) << "at most one value in a thousand";
}

// The checkerboard shows through transparent parts of the image in 8-pixel squares, at every
// zoom, and not at all over opaque parts (where the pass is left out).
TEST_F(PreviewEngine, TransparentPartsShowTheCheckerboardAndOpaquePartsTheImage) {
    FillImageRect(&image_, {0x100000, 0x100000, 0x100000, 0, kFullFraction}, {0, 0, 100, 150});
    HeadlessProxy proxy(Inputs());
    RenderingParameterSet set = Request();
    set.preview = 0;
    ASSERT_TRUE(proxy.Start(set));
    ASSERT_TRUE(proxy.WaitForFrames(1, 60000));
    std::vector<uint8_t> frame(160 * 120 * 4);
    uint64_t frames = 1;
    for (double zoom : {100.0, 200.0}) {
        if (zoom != set.zoom) {
            set.zoom = zoom;
            proxy.SetState(set);
            proxy.Invalidate();
            ASSERT_TRUE(proxy.WaitForFrames(++frames, 60000));
        }
        ASSERT_TRUE(proxy.CopyFrame(frame.data()));
        // The image starts inside the 1-pixel frame; squares are 8 window pixels at any zoom.
        auto at = [&](int x, int y) { return frame[(size_t(y) * 160 + size_t(x)) * 4 + 1]; };
        EXPECT_NE(at(5, 5), at(13, 5)) << zoom;
        EXPECT_EQ(at(5, 5), at(13, 13)) << zoom;
        EXPECT_EQ(at(5, 5), at(5 + 16, 5 + 16)) << zoom;
        const int opaque = 1 + int(100 * zoom / 100) + 4;  // inside the opaque half
        if (opaque + 8 < 159) {
            EXPECT_EQ(at(opaque, 5), at(opaque + 8, 5)) << zoom;
        }
    }
    proxy.Stop();
}

// While the analysis runs the proxy shows the splash picture centred in it; the first rendering
// follows once the analysis is complete.
TEST_F(PreviewEngine, TheSplashShowsCentredUntilTheAnalysisIsComplete) {
    AddStars(2);
    platform::Event *analysis = platform::CreateEvent(true, false);
    ASSERT_NE(analysis, nullptr);
    PreviewInputs inputs = Inputs();
    inputs.analysisComplete = analysis;
    HeadlessProxy proxy(inputs);
    ASSERT_TRUE(proxy.Start(Request()));
    std::vector<uint8_t> frame(160 * 120 * 4);
    auto green = [&](int x, int y) { return int(frame[(size_t(y) * 160 + size_t(x)) * 4 + 1]); };
    bool shown = false;
    for (int i = 0; i < 400 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = proxy.CopyFrame(frame.data()) && green(80, 60) > 200;
    }
    ASSERT_TRUE(shown) << "the splash's star is at the centre";
    EXPECT_LT(green(40, 30), 100) << "away from the star and its spikes";
    // The picture's centre lies between pixels 79 and 80 across and 59 and 60 down.
    EXPECT_EQ(green(60, 60), green(99, 60)) << "centred across";
    EXPECT_EQ(green(80, 40), green(80, 79)) << "centred down";
    EXPECT_EQ(proxy.framesRendered(), 0u);
    platform::SetEvent(analysis);
    EXPECT_TRUE(proxy.WaitForFrames(1, 60000));
    EXPECT_EQ(proxy.framesRendered(), 1u);
    proxy.Stop();
    platform::CloseHandle(platform::AsWaitable(analysis));
}

// A step that ignores the termination flags keeps the thread past the time-out: the shut-down
// reports it and lets the thread go; the thread then releases its context and objects itself.
bool SlowStart(void *, InitializationStep *step) {
    if (step->state == INITSTATE_START) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return true;
}

TEST_F(PreviewEngine, ForcedShutDownLeavesNoThreadOrContextBehind) {
    AddStars(1);
    testing_support::ReportRecorder recorder;
    {
        HeadlessProxy proxy(Inputs());
        proxy.SetHooks({nullptr, SlowStart, nullptr, nullptr, nullptr});
        ASSERT_TRUE(proxy.Start(Request()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        proxy.Stop(100);
        EXPECT_TRUE(recorder.LogContains("Timed out while waiting for Background Task exit."));
    }
    for (int i = 0; i < 1000 && RunningRenderThreads() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(RunningRenderThreads(), 0);
}

}  // namespace

// "Looks linear" is judged from the data at their own depth: a linear frame on a camera's bias
// pedestal (its sky 4 % of full scale, spread over 2 steps of 16 bits) and one without a
// pedestal look linear; a stretched photograph (sky at 7 %, its noise stretched with it, as the
// bundled sample's) and one whose sky is clipped to black do not.
TEST_F(PreviewEngine, LooksLinearIsJudgedAboveTheBlackPedestal) {
    struct Case {
        const char *name;
        double sky, spread;            // codes, 0..1
        double starShare, starCode;    // pixels of stars and their code
        double blackShare;             // pixels clipped to 0
        bool linear;
    } cases[] = {
        {"bias pedestal", 0.04, 2.0 / 65535, 0.004, 0.5, 0.0, true},
        {"linear without pedestal", 0.01, 30.0 / 65535, 0.004, 0.8, 0.0, true},
        {"stretched", 0.07, 400.0 / 65535, 0.003, 0.6, 0.0, false},
        {"clipped black sky", 0.01, 30.0 / 65535, 0.004, 0.8, 0.6, false},
    };
    const ImageRect rect = {0, 0, 200, 150};
    for (const Case &c : cases) {
        Image frame;
        ASSERT_TRUE(CreateImage(&frame, rect, rect, IMAGEMODE_RGB16, GetStandardProfile(), false, false));
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, c.spread * 1.4826);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 200; ++x) {
                const double pick = share(random);
                const double code = pick < c.blackShare                  ? 0.0
                                    : pick < c.blackShare + c.starShare ? c.starCode
                                                                        : std::clamp(c.sky + noise(random), 0.0, 1.0);
                const auto linear = uint32_t(std::lround(0xFFFFFF * std::pow(code, frame.gamma)));
                ImageSample sample{linear, linear, linear, kUnchanged, kUnchanged};
                frame.OutputImage(&frame, &sample, x, y);
            }
        EXPECT_EQ(LooksLinear(ImageCodeStatistics(frame)), c.linear) << c.name;
        DestroyImage(&frame);
    }
}

// Turning the screen-only stretch on in an open preview takes a dark, linear-looking sky to
// about a quarter of full scale, as the first frame of a stretched preview does; off again, the
// frame is the unstretched one.
TEST_F(PreviewEngine, TheScreenStretchTurnsOnAndOffInAnOpenPreview) {
    const ImageRect rect = image_.imageRect;
    for (int32_t y = rect.top; y < rect.bottom; ++y)  // a sky of 1 % to 2 % of full scale
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const uint32_t code = uint32_t(0xFFFFFF * (0.01 + 0.01 * x / rect.right));
            const uint32_t linear = uint32_t(0xFFFFFF * std::pow(code / double(0xFFFFFF), 2.2));
            ImageSample sample{linear, linear, linear, kUnchanged, kUnchanged};
            image_.OutputImage(&image_, &sample, x, y);
        }
    HeadlessProxy proxy(Inputs());
    RenderingParameterSet set = Request();
    ASSERT_TRUE(proxy.Start(set));
    ASSERT_TRUE(proxy.WaitForFrames(1, 60000));
    auto skyOf = [&proxy] {
        std::vector<uint8_t> frame(160 * 120 * 4);
        EXPECT_TRUE(proxy.CopyFrame(frame.data()));
        return int(frame[(60 * 160 + 80) * 4 + 1]);
    };
    const int plain = skyOf();
    set.screenStretch = 1;
    proxy.SetState(set);
    proxy.Invalidate();
    ASSERT_TRUE(proxy.WaitForFrames(2, 60000));
    const int stretched = skyOf();
    set.screenStretch = 0;
    proxy.SetState(set);
    proxy.Invalidate();
    ASSERT_TRUE(proxy.WaitForFrames(3, 60000));
    EXPECT_LE(plain, 6);
    EXPECT_NEAR(stretched, 64, 12);
    EXPECT_EQ(skyOf(), plain);
    proxy.Stop();
}
