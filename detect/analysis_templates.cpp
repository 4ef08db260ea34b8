// Disc and ring coverage templates. A pixel's offset is measured from its reference point to the
// template's centre, which sits at the quarter-pixel phase within pixel (0, 0).
#include "detect/analysis_templates.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>

#include "runtime/debug_report.h"

namespace {

// It equals 0xFFFFFFFE, the fraction returned for full coverage, so a coverage just below 1 rounds
// to at most that value.
constexpr double kFractionScale = 4294967294.0;
constexpr uint32_t kEmptyRingCoverage = 0x40000000;

// Coverage of 1 or more is clamped to full; zero, negative values and NaN all fail the test
// coverage > 0.0 and give 0.
uint32_t CoverageFraction(double coverage) {
    if (coverage >= 1.0) return 0xFFFFFFFE;
    if (!(coverage > 0.0)) return 0;
    return uint32_t(std::llround(coverage * kFractionScale));
}

// A linear ramp one pixel wide: 1 up to radius − 0.4 and 0 beyond radius + 0.6; radius 2 at
// distance 2.1 gives 0.5.
double DiscCoverage(double radius, double distance) {
    if (distance > radius + 0.6) return 0.0;
    if (distance <= radius - 0.4) return 1.0;
    return radius + 0.6 - distance;
}

// A band 0.25 wide centred on the radius, feathered by 0.6 pixel on both sides, its coverage
// doubled so that pixels near the band count fully. Small rings also cover their centre.
double RingCoverage(double radius, double distance) {
    // Radius 0.5 gives g = 0.375, and pixels closer than 0.225 get (0.6 − 0.442) × √2 ≈ 0.224.
    if (radius <= 1.0) {
        const double g = std::max(radius - 0.125, 0.0);
        if (distance < 0.6 - g) return (0.6 - g * g * M_PI) * M_SQRT2;
    }
    // Radius 3 at distance 3.3 gives outside = 0.175 and coverage (0.6 − 0.175) × 2 = 0.85; values
    // above 1 are clamped by CoverageFraction.
    const double outside = std::max(std::fabs(distance - radius) - 0.125, 0.0);
    return std::max(0.6 - outside, 0.0) * 2.0;
}

template <class Coverage>
bool FillTemplate(Shape *shape, int32_t xq, int32_t yq, double margin, Coverage coverage,
                  bool markEmpty) {
    SubShapeEntry *entry = &shape->entries[xq][yq];
    ClearSubShapeEntry(entry);
    // Variants are filled concurrently; the type is set when the shape is made and only
    // rewritten when it differs, so readers never race with a write.
    if (shape->type != SHAPE_IMAGE) shape->type = SHAPE_IMAGE;
    const double r = shape->radius;
    // xq and yq count quarter pixels, so px and py are the centre's offset within pixel (0, 0).
    const double px = xq * 0.25, py = yq * 0.25;
    // trunc rounds toward zero; right and bottom are exclusive bounds.
    const int32_t left = int32_t(std::trunc(px - r - margin));
    const int32_t right = int32_t(std::trunc(r + px + 1.0 + margin));
    const int32_t top = int32_t(std::trunc(py - r - margin));
    const int32_t bottom = int32_t(std::trunc(r + py + 1.0 + margin));
    // Room for every pixel of the bounding box; pixels of zero weight are skipped below, so fewer
    // may be used.
    if (!ReserveShapePixels(entry, uint32_t((right - left) * (bottom - top)))) return false;

    for (int32_t dy = top; dy < bottom; ++dy) {
        for (int32_t dx = left; dx < right; ++dx) {
            const uint32_t weight = CoverageFraction(coverage(r, std::hypot(dx - px, dy - py)));
            if (weight == 0) continue;
            AppendShapePixel(entry, {int16_t(dx), int16_t(dy), 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, weight}, 1);
        }
    }
    // A ring with no covered pixel gets one pixel at (0, 0) so its entry is not empty; an empty
    // disc stays empty.
    if (entry->count == 0 && markEmpty)
        AppendShapePixel(entry, {0, 0, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, kEmptyRingCoverage}, 1);
    entry->left = left;
    entry->top = top;
    entry->right = right;
    entry->bottom = bottom;
    TrimShapePixels(entry);
    // The release store publishes the entry: a reader that loads created with acquire ordering
    // then sees the pixels and bounds written above.
    __atomic_store_n(&entry->created, uint8_t(1), __ATOMIC_RELEASE);
    return true;
}

}  // namespace

bool CreateDiscSubShape(Shape *shape, int32_t xq, int32_t yq) {
    return FillTemplate(shape, xq, yq, 0.6, DiscCoverage, false);
}

bool CreateRingSubShape(Shape *shape, int32_t xq, int32_t yq) {
    return FillTemplate(shape, xq, yq, 0.564, RingCoverage, true);
}

bool CreateAnalysisTemplates(AnalysisTemplates *templates) {
    // nothrow new gives null on failure, and delete[] of null does nothing, so both arrays can be
    // freed whichever one failed.
    templates->discs = new (std::nothrow) Shape[kTemplateCount];
    templates->rings = new (std::nothrow) Shape[kTemplateCount];
    if (!templates->discs || !templates->rings) {
        delete[] templates->discs;
        delete[] templates->rings;
        *templates = {};
        return false;
    }
    for (auto &column : templates->mutexes)
        for (platform::Mutex *&mutex : column) {
            mutex = platform::CreateMutex(false);
            // A failed mutex is reported but does not fail creation; its slot stays null, which
            // release skips.
            if (!mutex)
                REPORT_SYSTEM(errno, kTitleUnexpected, "CreateMutex for SubShape protection failed.");
        }
    for (int32_t k = 0; k < kTemplateCount; ++k) {
        SetUpShapeSharingMutexes(&templates->discs[k], CreateDiscSubShape, false, templates->mutexes);
        SetUpShapeSharingMutexes(&templates->rings[k], CreateRingSubShape, false, templates->mutexes);
        // Template k has radius k × 0.25, so template 8 is a radius-2 disc and ring.
        templates->discs[k].radius = templates->rings[k].radius = k * 0.25;
    }
    return true;
}

void ReleaseAnalysisTemplates(AnalysisTemplates *templates) {
    // Both arrays are checked for null, since a failed creation resets the struct, and release
    // then skips the shapes.
    if (templates->discs)
        for (int32_t k = 0; k < kTemplateCount; ++k) ReleaseShape(&templates->discs[k]);
    if (templates->rings)
        for (int32_t k = 0; k < kTemplateCount; ++k) ReleaseShape(&templates->rings[k]);
    delete[] templates->discs;
    delete[] templates->rings;
    for (auto &column : templates->mutexes)
        for (platform::Mutex *mutex : column)
            if (mutex) platform::CloseHandle(platform::AsWaitable(mutex));
    *templates = {};
}
