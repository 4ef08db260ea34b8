// A filter that writes only part of its output: every sample it wrote reaches the document with
// the written value, and every sample it did not write keeps the document's value, whatever
// mix of plane ranges, single planes and overlapping tiles it used.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "hostkit/host_session.h"
#include "hostkit/sample_codec.h"
#include "test_support.h"

namespace {

using hostkit::Document;

constexpr int32_t kWidth = 21, kHeight = 7;  // wide enough for the vector paths and a tail
constexpr int16_t kLastPlane = -1;

// One output request: planes lo..hi of a rectangle, either interleaved in one request or as
// one single-plane request per plane.
struct Write {
    HostRect16 rect;  // top, left, bottom, right
    int16_t lo, hi;
    bool planeByPlane;
};

struct PartialCase {
    const char *name;
    std::vector<Write> writes;
    std::optional<HostRect32> filterRect;
    bool selection;
};

const HostRect32 kSmallerFilterRect{1, 3, 6, 18};

std::vector<PartialCase> Cases() {
    const HostRect16 whole{0, 0, kHeight, kWidth};
    // Unwritten gaps remain inside the committed area in most cases.
    return {
        {"nothing written", {}, std::nullopt, false},
        {"one plane of the whole document", {{whole, 1, 1, false}}, std::nullopt, false},
        {"every plane of one tile", {{{2, 3, 5, 17}, 0, kLastPlane, true}}, std::nullopt, false},
        {"overlapping tiles",
         {{{0, 0, 4, 12}, 0, kLastPlane, false}, {{2, 8, 7, 21}, 0, kLastPlane, false}},
         std::nullopt, false},
        {"a plane, then every plane of the same rows",
         {{{1, 0, 4, 21}, 0, 0, true}, {{1, 5, 4, 16}, 0, kLastPlane, false}}, std::nullopt, false},
        {"every plane, then one plane over and beyond them",
         {{{1, 2, 6, 19}, 0, kLastPlane, true}, {{0, 9, 7, 21}, 2, 2, false}}, std::nullopt, false},
        {"plane ranges in turn on different tiles",
         {{{0, 0, 3, 10}, 0, 1, true}, {{0, 10, 3, 21}, 1, kLastPlane, true}, {{3, 0, 7, 21}, 0, 1, false},
          {{4, 6, 6, 14}, 0, kLastPlane, true}},
         std::nullopt, false},
        {"filter rectangle smaller than the document",
         {{{0, 0, 3, 21}, 1, 1, false}, {{2, 4, 6, 15}, 0, kLastPlane, true}}, kSmallerFilterRect, false},
        {"selection",
         {{{0, 0, 3, 10}, 0, 1, true}, {{3, 0, 7, 21}, 0, kLastPlane, false}}, std::nullopt, true},
        {"selection and a smaller filter rectangle",
         {{{1, 2, 6, 19}, 0, kLastPlane, true}, {{0, 9, 7, 21}, 2, 2, false}}, kSmallerFilterRect, true},
    };
}

uint32_t SampleAt(const uint8_t *at, int bytesPerSample) {
    if (bytesPerSample == 1) return *at;
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

void StoreSample(uint8_t *at, int bytesPerSample, uint32_t value) {
    if (bytesPerSample == 1) {
        *at = uint8_t(value);
        return;
    }
    const uint16_t v = uint16_t(value);
    std::memcpy(at, &v, 2);
}

// What write number w puts into sample (x, y, plane), in the filter's range.
uint32_t WrittenValue(size_t w, int32_t x, int32_t y, int plane, int bytesPerSample) {
    const uint32_t mix = uint32_t(w) * 9973u + uint32_t(x) * 311u + uint32_t(y) * 1009u + uint32_t(plane) * 97u + 5u;
    return bytesPerSample == 1 ? mix % 256u : mix % 32769u;
}

size_t SampleIndex(const Document &doc, int32_t x, int32_t y, int plane) {
    return (size_t(y) * size_t(doc.width) + size_t(x)) * size_t(doc.planes()) + size_t(plane);
}

// Makes one request through advanceState and fills the buffer the host handed over.
bool RequestAndFill(FilterRecord &record, const Document &doc, size_t w, const HostRect16 &rect, int lo, int hi) {
    record.inRect = record.maskRect = {0, 0, 0, 0};
    record.outRect = rect;
    record.outLoPlane = int16_t(lo);
    record.outHiPlane = int16_t(hi);
    if (record.advanceState() != 0 || !record.outData) return false;
    const int planes = hi - lo + 1;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint8_t *row = static_cast<uint8_t *>(record.outData) + size_t(y - rect.top) * size_t(record.outRowBytes);
        for (int32_t x = rect.left; x < rect.right; ++x)
            for (int p = lo; p <= hi; ++p)
                StoreSample(row + (size_t(x - rect.left) * size_t(planes) + size_t(p - lo)) * size_t(doc.bytesPerSample),
                            doc.bytesPerSample, WrittenValue(w, x, y, p, doc.bytesPerSample));
    }
    return true;
}

// The document after the commit, worked out sample by sample from the writes.
std::vector<uint32_t> ExpectedDocument(const Document &before, const PartialCase &c) {
    const int sample = before.bytesPerSample;
    std::vector<uint32_t> original(before.pixels.size() / size_t(sample));
    for (size_t i = 0; i < original.size(); ++i) original[i] = SampleAt(before.pixels.data() + i * size_t(sample), sample);
    std::vector<uint32_t> output = original;
    for (size_t w = 0; w < c.writes.size(); ++w) {
        const Write &write = c.writes[w];
        const int hi = write.hi == kLastPlane ? before.planes() - 1 : write.hi;
        for (int32_t y = write.rect.top; y < write.rect.bottom; ++y)
            for (int32_t x = write.rect.left; x < write.rect.right; ++x)
                for (int p = write.lo; p <= hi; ++p) {
                    const size_t at = SampleIndex(before, x, y, p);
                    const uint32_t value = WrittenValue(w, x, y, p, sample);
                    output[at] = sample == 1 ? value
                                             : hostkit::DecodeFromFilter<uint16_t>(uint16_t(value), uint16_t(original[at]));
                }
    }
    const HostRect32 rect = c.filterRect.value_or(HostRect32{0, 0, before.height, before.width});
    std::vector<uint32_t> expected = original;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x) {
            if (c.selection && before.selection[size_t(y) * size_t(before.width) + size_t(x)] == 0) continue;
            for (int p = 0; p < before.planes(); ++p) expected[SampleIndex(before, x, y, p)] = output[SampleIndex(before, x, y, p)];
        }
    return expected;
}

TEST(HostPartialOutput, UnwrittenSamplesKeepTheDocumentsValues) {
    struct Mode {
        int16_t mode;
        bool transparency;
    };
    uint32_t seed = 1;  // a new pattern each time, so that no stale buffer holds the right values
    // The output goes to a working copy, or straight into the document as the filter moves on.
    for (const bool inPlace : {false, true})
    for (const Mode mode : {Mode{plugInModeRGBColor, true}, Mode{plugInModeRGB48, false}})
        for (const PartialCase &c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode.mode) + (inPlace ? ", in place" : ""));
            Document doc = testing_support::PatternDocument(mode.mode, kWidth, kHeight, mode.transparency, false, ++seed);
            if (c.selection) {
                // Fully selected or not at all, so that the result shows each sample's origin.
                doc.selection.resize(size_t(kWidth) * kHeight);
                for (size_t i = 0; i < doc.selection.size(); ++i) doc.selection[i] = i % 3 == 0 ? 0 : 255;
            }
            const std::vector<uint32_t> expected = ExpectedDocument(doc, c);
            hostkit::HostState state;
            hostkit::HostOptions options;
            options.filterRect = c.filterRect;
            options.outputInPlace = inPlace;
            hostkit::HostSession session(state, doc, options);
            session.RunWithin([&] {
                FilterRecord &record = session.record();
                for (size_t w = 0; w < c.writes.size(); ++w) {
                    const Write &write = c.writes[w];
                    const int hi = write.hi == kLastPlane ? doc.planes() - 1 : write.hi;
                    if (!write.planeByPlane) {
                        ASSERT_TRUE(RequestAndFill(record, doc, w, write.rect, write.lo, hi));
                        continue;
                    }
                    for (int p = write.lo; p <= hi; ++p) ASSERT_TRUE(RequestAndFill(record, doc, w, write.rect, p, p));
                }
                record.outRect = {0, 0, 0, 0};
            });
            session.CommitOutput();
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x)
                    for (int p = 0; p < doc.planes(); ++p) {
                        const size_t at = SampleIndex(doc, x, y, p);
                        ASSERT_EQ(SampleAt(doc.pixels.data() + at * size_t(doc.bytesPerSample), doc.bytesPerSample), expected[at])
                            << "x " << x << " y " << y << " plane " << p;
                    }
        }
}

}  // namespace
