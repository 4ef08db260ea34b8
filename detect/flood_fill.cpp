// The flood fill of flat regions: every pixel joined to the seed (through left, right, up and
// down steps) by selected pixels whose channels each lie within an eighth of the seed's is
// marked visited. The fill takes whole runs of a row at a time and keeps each run until the rows
// next to it are searched, so its list stays short even when the region is the whole frame.
#include <algorithm>
#include <cstdlib>

#include "detect/star_kernel.h"
#include "runtime/debug_report.h"
#include "runtime/run_status.h"

namespace {

constexpr uint64_t kFirstListBytes = 0x40000;

// A run of marked pixels of one row, inclusive.
struct MarkedRun {
    int32_t y, left, right;
};

// Runs marked whose neighbouring rows are not yet searched; grows by doubling.
class PendingRuns {
public:
    PendingRuns() = default;
    PendingRuns(const PendingRuns &) = delete;
    PendingRuns &operator=(const PendingRuns &) = delete;
    ~PendingRuns() { DeallocateBuffer(&buffer_); }

    // False (reported, *gResult -108) when the list could not grow.
    bool Push(const MarkedRun &run) {
        if ((used_ + 1) * sizeof(MarkedRun) > buffer_.size &&
            ReallocateBufferPreserveContents(std::max(kFirstListBytes, buffer_.size * 2), &buffer_) != 0) {
            SetResultIfNoError(kHostMemFullErr);
            REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "Unable to allocate memory for a flood fill list.");
            return false;
        }
        static_cast<MarkedRun *>(buffer_.data)[used_++] = run;
        return true;
    }
    bool Pop(MarkedRun *run) {
        if (used_ == 0) return false;
        *run = static_cast<const MarkedRun *>(buffer_.data)[--used_];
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

// Marks the run of `row` through x (x itself unconditionally) and keeps it; *right is its end.
bool MarkRun(AnalysisImage &image, const RegionTest &region, int32_t x, int32_t row, PendingRuns *pending,
             int32_t *right) {
    image.MarkVisited(x, row);
    int32_t left = x;
    *right = x;
    while (region.Joins(left - 1, row)) image.MarkVisited(--left, row);
    while (region.Joins(*right + 1, row)) image.MarkVisited(++*right, row);
    return pending->Push({row, left, *right});
}

// Marks the unmarked runs of `row` that touch the columns, each as soon as it is met, so that
// each pixel of the region is tested in full once.
bool MarkRunsBeside(AnalysisImage &image, const RegionTest &region, int32_t left, int32_t right,
                    int32_t row, PendingRuns *pending) {
    for (int32_t x = left; x <= right; ++x)
        if (region.Joins(x, row) && !MarkRun(image, region, x, row, pending, &x)) return false;
    return true;
}

}  // namespace

void FloodFillRegion(const AnalysisPass &pass, int32_t seedX, int32_t seedY) {
    AnalysisImage &image = *pass.image;
    if (pass.floodFillMutex)
        platform::WaitForSingleObject(platform::AsWaitable(pass.floodFillMutex), platform::kInfinite);

    RegionTest region{image, {}};
    image.Color(seedX, seedY, region.seed);
    PendingRuns pending;
    int32_t seedRight = 0;
    bool ok = MarkRun(image, region, seedX, seedY, &pending, &seedRight);
    MarkedRun run{};
    while (ok && !pass.Terminated() && pending.Pop(&run))
        ok = MarkRunsBeside(image, region, run.left, run.right, run.y - 1, &pending) &&
             MarkRunsBeside(image, region, run.left, run.right, run.y + 1, &pending);
    if (pass.floodFillMutex) platform::ReleaseMutex(pass.floodFillMutex);
}
