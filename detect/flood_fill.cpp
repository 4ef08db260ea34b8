// The flood fill of flat regions: every pixel joined to the seed (through left, right, up and
// down steps) by selected pixels whose channels each lie within an eighth of the seed's is
// marked visited. The fill takes whole runs of a row at a time and keeps each run until the rows
// next to it are searched, so its list stays short even when the region is the whole frame; it
// compares the stored values with the range each channel may take, without decoding them.
#include <algorithm>
#include <cstring>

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
    uint32_t low, span;  // low .. low + span
    bool Holds(uint32_t value) const { return value - low <= span; }  // one test: below low wraps
};

ValueRange RangeAround(const AnalysisImage &image, uint32_t level) {
    const uint32_t reach = level >> 3;
    const uint32_t low = image.FirstValueReaching(level - reach);
    return {low, image.FirstValueReaching(level + reach + 1) - 1 - low};
}

// Whether a pixel joins the seed's region, on its mask byte and stored values. The mask is read
// and written plainly: a flood fill runs while no other thread reads the image.
struct PixelTest {
    ValueRange range[3];
    uint32_t channels;
    int32_t step;

    template <class Stored>
    bool Holds(const Stored *p) const {
        return range[0].Holds(p[0]) && range[1].Holds(p[step]) && range[2].Holds(p[2 * step]);
    }
    template <class Stored>
    bool Joins(const Stored *values, const uint8_t *mask, int64_t i) const {
        return mask[i] != 0 && Holds(values + uint64_t(i) * channels);
    }
};

template <class Stored, class Holds>
int64_t LastJoining(const Stored *values, const uint8_t *mask, uint32_t channels, int64_t i, int64_t end,
                    int64_t direction, Holds holds) {
    for (i += direction; i != end && mask[i] != 0 && holds(values + uint64_t(i) * channels); i += direction) {
    }
    return i - direction;
}

// The last of the pixels that join after i in `direction`, before `end`, without a gap (i when
// none does). A gray seed's three ranges are one, tested once.
template <class Stored>
int64_t LastJoining(const PixelTest &test, const Stored *values, const uint8_t *mask, int64_t i, int64_t end,
                    int64_t direction) {
    if (test.step == 0) {
        const ValueRange range = test.range[0];
        return LastJoining(values, mask, test.channels, i, end, direction,
                           [range](const Stored *p) { return range.Holds(p[0]); });
    }
    return LastJoining(values, mask, test.channels, i, end, direction,
                       [&test](const Stored *p) { return test.Holds(p); });
}

// The fill of the seed's region over the image's stored values, a row at a time.
template <class Stored>
class RegionFill {
public:
    RegionFill(AnalysisImage &image, const uint32_t seed[3], PendingRuns *pending)
        : image_(image), pending_(*pending) {
        for (int c = 0; c < 3; ++c) test_.range[c] = RangeAround(image, seed[c]);
        test_.channels = image.channels;
        test_.step = image.step;
    }

    // Marks the run of `row` through x (x itself unconditionally) and keeps it; *right is its end.
    bool MarkRun(int32_t x, int32_t row, int32_t *right) {
        const Stored *values = image_.Row<Stored>(row - image_.rect.top);
        uint8_t *mask = image_.MaskAt(image_.rect.left, row);
        const int64_t i = x - image_.rect.left;
        const int64_t first = LastJoining(test_, values, mask, i, -1, -1);
        const int64_t last = LastJoining(test_, values, mask, i, image_.width, 1);
        std::memset(mask + first, 0, size_t(last - first + 1));
        *right = image_.rect.left + int32_t(last);
        return pending_.Push({row, image_.rect.left + int32_t(first), *right});
    }

    // Marks the unmarked runs of `row` that touch the columns, each as soon as it is met, so that
    // each pixel of the region is tested in full once; marked pixels are passed over on their
    // mask alone, eight at a time.
    bool MarkRunsBeside(int32_t left, int32_t right, int32_t row) {
        if (row < image_.rect.top || row >= image_.rect.bottom) return true;
        const Stored *values = image_.Row<Stored>(row - image_.rect.top);
        uint8_t *mask = image_.MaskAt(image_.rect.left, row);
        const PixelTest test = test_;
        const int32_t origin = image_.rect.left;
        for (int64_t i = left - origin, end = right - origin; i <= end; ++i) {
            i = image_.NextSelected(origin + int32_t(i), row, origin + int32_t(end) + 1) - origin;
            if (i > end) break;
            if (!test.Joins(values, mask, i)) continue;
            int32_t runEnd = 0;
            if (!MarkRun(origin + int32_t(i), row, &runEnd)) return false;
            i = runEnd - origin;
        }
        return true;
    }

private:
    AnalysisImage &image_;
    PendingRuns &pending_;
    PixelTest test_{};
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
