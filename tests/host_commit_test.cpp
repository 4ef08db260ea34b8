// What the host kit commits of a filter's output: only the filter rectangle, blended by the
// selection, whatever the filter wrote elsewhere.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <vector>

#include "hostkit/host_session.h"
#include "test_support.h"

namespace {

constexpr uint8_t kPainted = 0xAB;

// A filter that paints every sample of the whole document at Start, beyond its rectangle.
void PaintEverythingFilter(int16_t selector, void *parameterBlock, intptr_t *, int16_t *result) {
    auto *record = static_cast<FilterRecord *>(parameterBlock);
    *result = 0;
    if (selector != kFilterSelectorStart) return;
    const int16_t width = record->documentInfo ? int16_t(record->documentInfo->width) : 0;
    const int16_t height = record->documentInfo ? int16_t(record->documentInfo->height) : 0;
    record->outRect = {0, 0, height, width};
    record->outLoPlane = 0;
    record->outHiPlane = int16_t(record->planes - 1);
    if (record->advanceState() != 0) {
        *result = -1;
        return;
    }
    std::memset(record->outData, kPainted, size_t(record->outRowBytes) * size_t(height));
    record->outRect = {0, 0, 0, 0};
}

TEST(HostCommit, OnlyTheFilterRectangleAndTheSelectionChange) {
    for (const bool withSelection : {false, true}) {
        SCOPED_TRACE(withSelection ? "selection" : "no selection");
        hostkit::Document document = hostkit::MakeDocument(plugInModeRGBColor, 12, 8, false);
        if (withSelection) {
            document.selection.assign(12 * 8, 0);
            for (int x = 0; x < 12; ++x) document.selection[size_t(3 * 12 + x)] = 255;  // row 3 only
        }
        const hostkit::PixelBytes original = document.pixels;
        hostkit::HostState state;
        hostkit::HostOptions options;
        options.filterRect = HostRect32{2, 4, 6, 9};  // top, left, bottom, right
        hostkit::HostSession session(state, document, options);
        ASSERT_EQ(session.Run(PaintEverythingFilter), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = y >= 2 && y < 6 && x >= 4 && x < 9 && (!withSelection || y == 3);
                const size_t at = (size_t(y) * 12 + size_t(x)) * 3;
                EXPECT_EQ(document.pixels[at], inside ? kPainted : original[at]) << x << "," << y;
            }
    }
}

// A host that applies the selection itself when it takes the result over (GIMP merging its
// shadow buffer) gets the filter's output inside the rectangle as it is, partly selected or not.
TEST(HostCommit, HostThatBlendsItselfGetsTheRectangleUnblended) {
    hostkit::Document document = hostkit::MakeDocument(plugInModeRGBColor, 12, 8, false);
    document.selection.assign(12 * 8, 128);
    const hostkit::PixelBytes original = document.pixels;
    hostkit::HostState state;
    hostkit::HostOptions options;
    options.filterRect = HostRect32{2, 4, 6, 9};
    options.commitBlendsSelection = false;
    hostkit::HostSession session(state, document, options);
    ASSERT_EQ(session.Run(PaintEverythingFilter), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = y >= 2 && y < 6 && x >= 4 && x < 9;
            const size_t at = (size_t(y) * 12 + size_t(x)) * 3;
            EXPECT_EQ(document.pixels[at], inside ? kPainted : original[at]) << x << "," << y;
        }
}

// Committing a second time, as a host that commits after Run might, keeps the document.
TEST(HostCommit, ASecondCommitKeepsTheDocument) {
    for (const bool wholeDocument : {true, false}) {
        SCOPED_TRACE(wholeDocument ? "whole document" : "filter rectangle");
        hostkit::Document document = hostkit::MakeDocument(plugInModeRGBColor, 12, 8, false);
        hostkit::HostState state;
        hostkit::HostOptions options;
        if (!wholeDocument) options.filterRect = HostRect32{2, 4, 6, 9};
        hostkit::HostSession session(state, document, options);
        ASSERT_EQ(session.Run(PaintEverythingFilter), 0);
        const hostkit::PixelBytes committed = document.pixels;
        session.CommitOutput();
        EXPECT_EQ(document.pixels, committed);
    }
}

// Bytes the process has allocated and not freed.
size_t AllocatedBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Whether the allocator reports its blocks (a sanitizer's allocator does not).
bool AllocatorReports() {
    const size_t before = AllocatedBytes();
    std::vector<uint8_t> probe(size_t(4) << 20, 1);
    return AllocatedBytes() >= before + probe.size();
}

// A host that drops the document when the filter fails takes the output in place: the session
// holds no copy of the document, the document keeps its buffer, and what is committed follows
// the same rule as with the copy.
TEST(HostCommit, OutputInPlaceHoldsNoCopyOfTheDocument) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "working copy");
        hostkit::Document document = hostkit::MakeDocument(plugInModeRGBColor, 2048, 1024, false);  // 6 MB
        const hostkit::PixelBytes original = document.pixels;
        const uint8_t *buffer = document.pixels.data();
        hostkit::HostState state;
        hostkit::HostOptions options;
        options.filterRect = HostRect32{2, 4, 600, 900};
        options.outputInPlace = inPlace;
        const size_t before = AllocatedBytes();
        hostkit::HostSession session(state, document, options);
        const size_t held = AllocatedBytes() - before;
        if (AllocatorReports()) {
            if (inPlace)
                EXPECT_LT(held, document.pixels.size() / 16);
            else
                EXPECT_GE(held, document.pixels.size());
        }
        ASSERT_EQ(session.Run(PaintEverythingFilter), 0);
        if (inPlace) {
            EXPECT_EQ(document.pixels.data(), buffer);
        }
        for (const int y : {0, 1, 2, 599, 600, 1023})
            for (const int x : {0, 3, 4, 899, 900, 2047}) {
                const bool inside = y >= 2 && y < 600 && x >= 4 && x < 900;
                const size_t at = (size_t(y) * 2048 + size_t(x)) * 3;
                EXPECT_EQ(document.pixels[at], inside ? kPainted : original[at]) << x << "," << y;
            }
    }
}

// In place the document no longer holds what the filter wrote over: input asked for there is
// refused; input elsewhere is still served.
TEST(HostCommit, OutputInPlaceRefusesInputWrittenOver) {
    hostkit::Document document = hostkit::MakeDocument(plugInModeRGBColor, 16, 16, false);
    hostkit::HostState state;
    hostkit::HostOptions options;
    options.outputInPlace = true;
    hostkit::HostSession session(state, document, options);
    session.RunWithin([&] {
        FilterRecord &record = session.record();
        record.outRect = {0, 0, 8, 16};  // top half
        record.outLoPlane = 0;
        record.outHiPlane = 2;
        ASSERT_EQ(record.advanceState(), 0);
        std::memset(record.outData, kPainted, size_t(record.outRowBytes) * 8);
        record.outRect = {0, 0, 0, 0};
        record.inLoPlane = record.inHiPlane = 0;
        record.inRect = {8, 0, 16, 16};  // bottom half: untouched
        EXPECT_EQ(record.advanceState(), 0);
        record.inRect = {6, 0, 10, 16};  // reaching into the written half
        EXPECT_NE(record.advanceState(), 0);
        record.inRect = {0, 0, 0, 0};
    });
    EXPECT_EQ(document.pixels[0], kPainted);
    EXPECT_EQ(document.pixels[16 * 3 * 8], 0);
}

}  // namespace
