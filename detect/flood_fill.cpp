// The flood fill of flat regions: every pixel joined to the seed (through left, right, up and
// down steps) by selected pixels whose channels each lie within an eighth of the seed's is
// marked visited. The fill takes whole runs of a row at a time and keeps one pending pixel per
// run of the rows next to it, so its list stays short even when the region is the whole frame.
#include <algorithm>
#include <cstdlib>

#include "detect/star_kernel.h"
#include "runtime/debug_report.h"
#include "runtime/run_status.h"

namespace {

constexpr uint64_t kFirstListBytes = 0x40000;

// Pixels marked but not yet taken as the start of a run; grows by doubling.
class PendingPixels {
public:
    PendingPixels() = default;
    PendingPixels(const PendingPixels &) = delete;
    PendingPixels &operator=(const PendingPixels &) = delete;
    ~PendingPixels() { DeallocateBuffer(&buffer_); }

    // False (reported, *gResult -108) when the list could not grow.
    bool Push(int32_t x, int32_t y) {
        if ((used_ + 1) * sizeof(uint64_t) > buffer_.size &&
            ReallocateBufferPreserveContents(std::max(kFirstListBytes, buffer_.size * 2), &buffer_) != 0) {
            SetResultIfNoError(kHostMemFullErr);
            REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "Unable to allocate memory for a flood fill list.");
            return false;
        }
        static_cast<uint64_t *>(buffer_.data)[used_++] = uint64_t(uint32_t(y)) << 32 | uint32_t(x);
        return true;
    }
    bool Pop(int32_t *x, int32_t *y) {
        if (used_ == 0) return false;
        const uint64_t top = static_cast<uint64_t *>(buffer_.data)[--used_];
        *x = int32_t(uint32_t(top));
        *y = int32_t(uint32_t(top >> 32));
        return true;
    }

private:
    TrackedBuffer buffer_;
    uint64_t used_ = 0;
};

// Whether a pixel belongs to the seed's region and is not yet marked.
struct RegionTest {
    const AnalysisImage &image;
    uint32_t seed[3];

    bool Joins(int32_t x, int32_t y) const {
        if (!image.Inside(x, y) || !image.Selected(x, y)) return false;
        uint32_t p[3];
        image.Color(x, y, p);
        for (int c = 0; c < 3; ++c)
            if (std::llabs(int64_t(p[c]) - int64_t(seed[c])) > int64_t(seed[c] >> 3)) return false;
        return true;
    }
};

// Marks the unmarked runs of `row` between the columns, keeping the first pixel of each.
bool MarkRunStarts(AnalysisImage &image, const RegionTest &region, int32_t left, int32_t right,
                   int32_t row, PendingPixels *pending) {
    bool inRun = false;
    for (int32_t x = left; x <= right; ++x) {
        const bool joins = region.Joins(x, row);
        if (joins && !inRun) {
            image.MarkVisited(x, row);
            if (!pending->Push(x, row)) return false;
        }
        inRun = joins;
    }
    return true;
}

}  // namespace

void FloodFillRegion(const AnalysisPass &pass, int32_t seedX, int32_t seedY) {
    AnalysisImage &image = *pass.image;
    if (pass.floodFillMutex)
        platform::WaitForSingleObject(platform::AsWaitable(pass.floodFillMutex), platform::kInfinite);

    RegionTest region{image, {}};
    image.Color(seedX, seedY, region.seed);
    PendingPixels pending;
    image.MarkVisited(seedX, seedY);
    bool ok = pending.Push(seedX, seedY);
    int32_t x = 0, y = 0;
    while (ok && !pass.Terminated() && pending.Pop(&x, &y)) {
        int32_t left = x, right = x;
        while (region.Joins(left - 1, y)) image.MarkVisited(--left, y);
        while (region.Joins(right + 1, y)) image.MarkVisited(++right, y);
        ok = MarkRunStarts(image, region, left, right, y - 1, &pending) &&
             MarkRunStarts(image, region, left, right, y + 1, &pending);
    }
    if (pass.floodFillMutex) platform::ReleaseMutex(pass.floodFillMutex);
}
