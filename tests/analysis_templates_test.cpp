/*
 * Tests the templates that build disc and ring sub-shapes at fractional pixel offsets and the
 * functions that analyse an image through them. Each test needs SetUp's order: the result cell and
 * buffer usage are set up before CreateAnalysisTemplates fills the fixture's templates, and
 * TearDown releases them. The coverage test builds variants with EnsureSubShape and checks their
 * pixel weights against circle geometry. The image tests read a synthetic picture through a
 * ShapeAnalysisSource callback, and the last test counts generator calls shared across four
 * threads to show one variant is built once.
 */
#include "detect/analysis_templates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "host/plugin_globals.h"

namespace {

// A small synthetic analysis image: channel values per pixel, read through the installed source.
struct TestPicture {
    int32_t width, height;
    std::vector<uint32_t> rgb;  // three per pixel
    static void Read(const void *context, int32_t x, int32_t y, uint32_t out[3]) {
        const auto *p = static_cast<const TestPicture *>(context);
        // Three values per pixel in row order: on a 40-wide picture, x = 5, y = 2 starts at (2 ×
        // 40 + 5) × 3 = 255.
        const uint32_t *v = &p->rgb[size_t(y * p->width + x) * 3];
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
    }
    // The source holds a pointer to this picture, so the picture must outlive every use of the
    // returned source.
    ShapeAnalysisSource Source() const { return {Read, this, {0, 0, width, height}}; }
};

class AnalysisTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        InitializeBufferUsage();
        ASSERT_TRUE(CreateAnalysisTemplates(&templates_));
    }
    void TearDown() override { ReleaseAnalysisTemplates(&templates_); }
    static double WeightSum(const SubShapeEntry &e) {
        double sum = 0;
        // Each weight is divided by 4294967294, so a pixel at that weight counts as one whole
        // pixel and the sum approximates the covered area.
        for (uint32_t i = 0; i < e.count; ++i) sum += e.Pixels()[i].weight / 4294967294.0;
        return sum;
    }
    AnalysisTemplates templates_;
};

TEST_F(AnalysisTemplatesTest, DiscAndRingCoverageMatchTheirGeometry) {
    for (int k : {4, 20, 80, 400}) {
        // The index is in quarter pixels: k = 20 gives r = 5.
        const double r = k * 0.25;
        for (double phase : {0.0, 0.5, 0.75}) {
            SubShapeEntry *disc = EnsureSubShape(&templates_.discs[k], 10 + phase, 10 + phase, SHAPEUSER_ANALYZE);
            ASSERT_NE(disc, nullptr);
            // For r = 5 the expected area is π × 5.1² ≈ 81.7, within 5% of π × 25 plus one pixel,
            // about ±4.9.
            EXPECT_NEAR(WeightSum(*disc), M_PI * (r + 0.1) * (r + 0.1), 0.05 * M_PI * r * r + 1) << r;
            SubShapeEntry *ring = EnsureSubShape(&templates_.rings[k], 10 + phase, 10, SHAPEUSER_ANALYZE);
            ASSERT_NE(ring, nullptr);
            // Every ring pixel lies near the radius.
            for (uint32_t i = 0; i < ring->count; ++i) {
                const ShapePixel &p = ring->Pixels()[i];
                // The ring's centre carries the x phase only, so subtracting it gives each pixel's
                // distance from the true centre.
                EXPECT_NEAR(std::hypot(p.dx - phase, p.dy), r, 0.75);
            }
        }
    }
    // Variants are built only on request: index [2][2] is expected to exist after the loop above
    // and [1][3] is not.
    EXPECT_TRUE(templates_.discs[20].entries[2][2].created);
    EXPECT_FALSE(templates_.discs[20].entries[1][3].created) << "only phases in use are built";
    // Even a zero radius yields a sub-shape with at least one pixel.
    SubShapeEntry *empty = EnsureSubShape(&templates_.rings[0], 0, 0, SHAPEUSER_ANALYZE);
    ASSERT_NE(empty, nullptr);
    EXPECT_GE(empty->count, 1u);
}

TEST_F(AnalysisTemplatesTest, StatisticsOfAnImage) {
    // The left half (x < 20) reads 300, 600, 900 and the right half 900 in all three channels.
    TestPicture picture{40, 40, std::vector<uint32_t>(40 * 40 * 3, 0)};
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            uint32_t *v = &picture.rgb[size_t(y * 40 + x) * 3];
            const bool left = x < 20;
            v[0] = left ? 300 : 900;
            v[1] = left ? 600 : 900;
            v[2] = left ? 900 : 900;
        }
    const ShapeAnalysisSource source = picture.Source();

    ShapeStatistics uniform;
    // Radius 3 at x = 8 lies wholly in the left half, so every analysed value is 600.
    ASSERT_TRUE(AnalyzeShapeFrom(source, &templates_.discs[12], 8, 20, &uniform));
    EXPECT_EQ(uniform.minimum, 600u);
    EXPECT_EQ(uniform.maximum, 600u);
    EXPECT_EQ(uniform.mean, 600u);
    EXPECT_EQ(uniform.deviation, 0.0);

    ShapeStatistics split;
    // Radius 6 centred on the boundary covers both halves about equally: values of 600 and 900
    // give a mean near 750 and a deviation near 150.
    ASSERT_TRUE(AnalyzeShapeFrom(source, &templates_.discs[24], 20, 20, &split));
    EXPECT_EQ(split.minimum, 600u);
    EXPECT_EQ(split.maximum, 900u);
    EXPECT_GT(split.mean, 700u);
    EXPECT_LT(split.mean, 800u);
    EXPECT_NEAR(split.deviation, 150.0, 10.0);
    EXPECT_NEAR(split.level, split.mean - split.deviation, 1.0);

    ImageSample colour;
    ASSERT_TRUE(SampleShapeFrom(source, &templates_.rings[16], 8, 20, &colour));
    EXPECT_NEAR(colour.red, 300.0, 1.0);
    EXPECT_NEAR(colour.green, 600.0, 1.0);
    EXPECT_NEAR(colour.blue, 900.0, 1.0);
    EXPECT_EQ(colour.alpha, 0xFFFFFFFEu);

    // A shape wholly outside the rectangle: no pixel counted.
    ShapeStatistics outside;
    // No pixel is read, so minimum keeps 0xFFFFFFFE while maximum and mean stay at zero.
    ASSERT_TRUE(AnalyzeShapeFrom(source, &templates_.discs[4], -50, -50, &outside));
    EXPECT_EQ(outside.minimum, 0xFFFFFFFEu);
    EXPECT_EQ(outside.maximum, 0u);
    EXPECT_EQ(outside.mean, 0u);
}

TEST_F(AnalysisTemplatesTest, WrongTypeAndMissingGeneratorFail) {
    const ShapeAnalysisSource source{};
    // Any type other than SHAPE_IMAGE makes analysis fail.
    templates_.discs[8].type = 3;
    ShapeStatistics s;
    EXPECT_FALSE(AnalyzeShapeFrom(source, &templates_.discs[8], 5, 5, &s));
    templates_.discs[8].type = SHAPE_IMAGE;
    // With the type restored, a missing generator alone is enough to make sampling fail.
    templates_.rings[8].createSubShape = nullptr;
    ImageSample sample;
    EXPECT_FALSE(SampleShapeFrom(source, &templates_.rings[8], 5, 5, &sample));
}

// Generation counts calls so two threads asking for one variant can be seen to build it once.
std::atomic<int> gGenerations{0};
bool CountingGenerator(Shape *shape, int32_t xq, int32_t yq) {
    ++gGenerations;
    // The sleep keeps the first build running while the other threads arrive, so a second build
    // would show in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return CreateDiscSubShape(shape, xq, yq);
}

TEST_F(AnalysisTemplatesTest, ConcurrentRequestsGenerateOnce) {
    Shape shape;
    SetUpShape(&shape, CountingGenerator, false);
    shape.radius = 3;
    // The counter is shared with CountingGenerator and reset here before the threads start.
    gGenerations = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { EXPECT_NE(EnsureSubShape(&shape, 1.5, 1.25, SHAPEUSER_ANALYZE), nullptr); });
    for (auto &t : threads) t.join();
    EXPECT_EQ(gGenerations.load(), 1);
    ReleaseShape(&shape);
}

}  // namespace
