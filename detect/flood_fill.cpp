// The flood fill of flat regions: every pixel joined to the seed (through left, right, up and
// down steps) by selected pixels whose channels each lie within an eighth of the seed's is
// marked visited. The fill takes whole runs of a row at a time and keeps each run until the rows
// next to it are searched, so its list stays short even when the region is the whole frame; it
// compares the stored values with the range each channel may take, without decoding them.
#include <algorithm>
#include <atomic>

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

// The stored values of a channel whose level lies within an eighth of the seed's, inclusive: the
// decode tables rise with the code, so they are one range and no pixel needs decoding.
struct ValueRange {
    uint32_t low, high;
    bool Holds(uint32_t value) const { return value >= low && value <= high; }
};

ValueRange RangeAround(const AnalysisImage &image, uint32_t level) {
    const uint32_t reach = level >> 3;
    return {image.FirstValueReaching(level - reach), image.FirstValueReaching(level + reach + 1) - 1};
}

// The fill of the seed's region over the image's stored values, a row at a time.
template <class Stored>
class RegionFill {
public:
    RegionFill(AnalysisImage &image, const uint32_t seed[3], PendingRuns *pending)
        : image_(image), pending_(*pending) {
        for (int c = 0; c < 3; ++c) range_[c] = RangeAround(image, seed[c]);
    }

    // Marks the run of `row` through x (x itself unconditionally) and keeps it; *right is its end.
    bool MarkRun(int32_t x, int32_t row, int32_t *right) {
        const Row r = RowOf(row);
        int64_t left = x - image_.rect.left, end = left;
        Mark(r, left);
        while (left > 0 && Joins(r, left - 1)) Mark(r, --left);
        while (end + 1 < image_.width && Joins(r, end + 1)) Mark(r, ++end);
        *right = image_.rect.left + int32_t(end);
        return pending_.Push({row, image_.rect.left + int32_t(left), *right});
    }

    // Marks the unmarked runs of `row` that touch the columns, each as soon as it is met, so that
    // each pixel of the region is tested in full once; marked pixels are passed over on their
    // mask alone.
    bool MarkRunsBeside(int32_t left, int32_t right, int32_t row) {
        if (row < image_.rect.top || row >= image_.rect.bottom) return true;
        const Row r = RowOf(row);
        for (int64_t i = left - image_.rect.left; i <= right - image_.rect.left; ++i) {
            if (!Joins(r, i)) continue;
            int32_t end = 0;
            if (!MarkRun(image_.rect.left + int32_t(i), row, &end)) return false;
            i = end - image_.rect.left;
        }
        return true;
    }

private:
    struct Row {
        const Stored *values;
        uint8_t *mask;
    };
    Row RowOf(int32_t y) const {
        return {image_.Row<Stored>(y - image_.rect.top), image_.MaskAt(image_.rect.left, y)};
    }
    bool Joins(const Row &r, int64_t i) const {
        if (std::atomic_ref<uint8_t>(r.mask[i]).load(std::memory_order_relaxed) == 0) return false;
        const Stored *p = r.values + uint64_t(i) * image_.channels;
        const int32_t step = image_.step;
        return range_[0].Holds(p[0]) && range_[1].Holds(p[step]) && range_[2].Holds(p[2 * step]);
    }
    static void Mark(const Row &r, int64_t i) {
        std::atomic_ref<uint8_t>(r.mask[i]).store(0, std::memory_order_relaxed);
    }

    AnalysisImage &image_;
    PendingRuns &pending_;
    ValueRange range_[3];
};

template <class Stored>
void FillFrom(const AnalysisPass &pass, int32_t seedX, int32_t seedY) {
    uint32_t seed[3];
    pass.image->Color(seedX, seedY, seed);
    PendingRuns pending;
    RegionFill<Stored> fill(*pass.image, seed, &pending);
    int32_t seedRight = 0;
    bool ok = fill.MarkRun(seedX, seedY, &seedRight);
    MarkedRun run{};
    while (ok && !pass.Terminated() && pending.Pop(&run))
        ok = fill.MarkRunsBeside(run.left, run.right, run.y - 1) &&
             fill.MarkRunsBeside(run.left, run.right, run.y + 1);
}

}  // namespace

void FloodFillRegion(const AnalysisPass &pass, int32_t seedX, int32_t seedY) {
    if (pass.floodFillMutex)
        platform::WaitForSingleObject(platform::AsWaitable(pass.floodFillMutex), platform::kInfinite);
    switch (pass.image->storage) {
        case AnalysisStorage::kCodes8: FillFrom<uint8_t>(pass, seedX, seedY); break;
        case AnalysisStorage::kCodes16: FillFrom<uint16_t>(pass, seedX, seedY); break;
        case AnalysisStorage::kWords: FillFrom<uint32_t>(pass, seedX, seedY); break;
    }
    if (pass.floodFillMutex) platform::ReleaseMutex(pass.floodFillMutex);
}
