#include "effects/effect_painting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "detect/light_source_table.h"
#include "effects/effect_accumulator.h"
#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/fraction_math.h"
#include "effects/shape_chunks.h"
#include "effects/shape_pixel_painter.h"
#include "effects/star_effects.h"
#include "hostkit/filter_abi.h"
#include "runtime/debug_report.h"
#include "runtime/run_progress.h"
#include "runtime/run_status.h"

namespace {

// One of the three passes over the table.
struct EffectPass {
    EffectShape *shape;
    bool enabled;
    uint32_t EffectAlphas::*alpha;
    const char *cancelWhilePainting;
    const char *cancelWhileDisabled;
};

bool CancelledAt(const char *message) {
    SetResultIfNoError(kHostUserCanceledErr);
    DebugReport report = MakeReport(DEBUGKIND_TRACE);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    TraceMessage(report, message, int(kHostUserCanceledErr));
#pragma GCC diagnostic pop
    return false;
}

// A star that carries this pass's effect, with what painting it needs.
struct PassStar {
    const LightSource *star;
    EffectColor effect;
};

// The stars of the table, in table order, that carry this pass's effect.
std::vector<PassStar> StarsOfPass(const EffectRun &run, uint32_t quantityThreshold, const EffectPass &pass) {
    const RenderingParameterSet &parameters = run.shapeParameters;
    std::vector<PassStar> painted;
    const LightSource *stars = run.stars->Entries();
    for (int64_t i = 0; i < run.stars->count; ++i) {
        const LightSource &star = stars[i];
        if (!LightSourceHasEffects(star, quantityThreshold)) continue;
        const uint32_t alpha =
            StarEffectAlphas(star, quantityThreshold, parameters.settings, run.PixelThreshold).*pass.alpha;
        if (alpha <= run.PixelThreshold) continue;
        const StarColor colour = StarEffectColor(star, parameters, run.Grayscale());
        painted.push_back({&star, {colour.red, colour.green, colour.blue, alpha}});
    }
    return painted;
}

// Rows painted together by every star before the next rows: a band of the strip's planes stays
// in the processor's caches while all stars add into it. Every pixel still receives the stars'
// contributions in table order.
constexpr int32_t kBandRows = 8;

// A star of the pass whose variant reaches the area, with its light on the 0xFFFFFF scale.
struct PlacedStar {
    const EffectShape *shape;
    const SubShapeEntry *entry;
    ShapeSpans spans;
    ShapeChunkIndex chunks;
    int32_t ix, iy;
    ImageRect box;  // the variant's box at the star, clipped to the area
    float scale[3];
    float brightest;
};

// Adds the rows of `band` of one star into the accumulator.
void AddStarBand(EffectAccumulator *sums, const PlacedStar &s, const ImageRect &band, float threshold) {
    const int32_t top = std::max(band.top, s.box.top), bottom = std::min(band.bottom, s.box.bottom);
    if (top >= bottom) return;
    if (s.spans.spans) {
        const int32_t fromRow = std::max(top - s.iy, s.spans.rowTop);
        const int32_t toRow = std::min(bottom - s.iy, s.spans.rowTop + int32_t(s.spans.rowCount));
        for (int32_t dy = fromRow; dy < toRow; ++dy) {
            const uint32_t first = s.spans.rowStart[dy - s.spans.rowTop], end = s.spans.rowStart[dy - s.spans.rowTop + 1];
            for (uint32_t n = first; n < end; ++n) {
                const ShapeSpan &span = s.spans.spans[n];
                const int32_t spanLeft = s.ix + span.dx;
                if (spanLeft >= band.right || spanLeft + int32_t(span.length) <= band.left) continue;
                // A span too faint for this star in every pixel is passed over whole.
                if (span.peak * s.brightest < threshold + 0.5f) continue;
                sums->AddSpan(s.iy + dy, spanLeft, span, s.spans.values, s.spans.grey, band.left, band.right, s.scale,
                              threshold);
            }
        }
        return;
    }
    const ImageRect clip{band.left, top, band.right, bottom};
    uint32_t first = 0, end = s.entry->count;
    if (s.chunks.rowStart) {
        const int32_t fromRow = std::max(top - s.iy, s.chunks.rowTop);
        const int32_t toRow = std::min(bottom - s.iy, s.chunks.rowTop + int32_t(s.chunks.rowCount));
        if (fromRow >= toRow) return;
        first = s.chunks.rowStart[fromRow - s.chunks.rowTop];
        end = s.chunks.rowStart[toRow - s.chunks.rowTop];
    }
    sums->AddPixels(s.entry->Pixels(), first, end, s.ix, s.iy, clip, s.scale, threshold);
}

// Paints one effect of every qualifying star band by band into the accumulator, advancing the
// progress by `steps` over the bands; a disabled effect advances once by `steps`.
// Without a tile only the progress advances, as for a tile that no star reaches.
bool PaintPass(EffectRun &run, EffectAccumulator *sums, const ImageRect &area, uint32_t quantityThreshold,
               const EffectPass &pass, uint64_t steps, bool *reached) {
    if (!pass.enabled) {
        return AdvanceImageEditorProgress(uint32_t(steps)) || CancelledAt(pass.cancelWhileDisabled);
    }
    const float threshold = float(run.PixelThreshold);
    std::vector<PlacedStar> placed;
    if (sums && !IsEmptyRect(area)) {
        for (const PassStar &s : StarsOfPass(run, quantityThreshold, pass)) {
            const SubShapeEntry *entry = EnsureSubShape(pass.shape, s.star->x, s.star->y, SHAPEUSER_DRAW);
            if (!entry) return false;
            if (run.Aborted()) return false;
            const ShapeSpans spans = ShapeSpansOf(pass.shape, entry);
            if (!spans.spans && (!entry->pixels.data || entry->count == 0)) continue;
            PlacedStar p{pass.shape, entry, spans, ShapeChunksOf(pass.shape, entry), 0, 0, {}, {}, 0.0f};
            p.ix = int32_t(std::floor(s.star->x));
            p.iy = int32_t(std::floor(s.star->y));
            p.box = IntersectRects({entry->left + p.ix, entry->top + p.iy, entry->right + p.ix, entry->bottom + p.iy},
                                   area);
            if (IsEmptyRect(p.box)) continue;
            if (reached) *reached = true;
            const double alpha = double(s.effect.alpha) * kInverseFractionOne;
            p.scale[0] = float(double(s.effect.red) * alpha);
            p.scale[1] = float(double(s.effect.green) * alpha);
            p.scale[2] = float(double(s.effect.blue) * alpha);
            p.brightest = std::max({p.scale[0], p.scale[1], p.scale[2]});
            placed.push_back(p);
        }
    }
    const int64_t bands = IsEmptyRect(area) || !sums ? 1 : (int64_t(area.bottom) - area.top + kBandRows - 1) / kBandRows;
    for (int64_t b = 0; b < bands; ++b) {
        ImageRect band = area;
        band.top = int32_t(area.top + b * kBandRows);
        band.bottom = std::min(area.bottom, int32_t(band.top + kBandRows));
        for (const PlacedStar &s : placed) {
            AddStarBand(sums, s, band, threshold);
            if (run.Aborted()) return false;
        }
        const uint64_t advance = uint64_t(b + 1) * steps / uint64_t(bands) - uint64_t(b) * steps / uint64_t(bands);
        if (advance > 0 && !AdvanceImageEditorProgress(uint32_t(advance))) return CancelledAt(pass.cancelWhilePainting);
    }
    return true;
}

}  // namespace

bool DrawShapeInto(Image *tile, EffectShape *shape, const EffectColor &color, double x, double y,
                   const ImageRect &paintRect, bool *reached) {
    const SubShapeEntry *entry = EnsureSubShape(shape, x, y, SHAPEUSER_DRAW);
    if (!entry) return false;
    if (!entry->pixels.data || entry->count == 0) return true;

    const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
    const ImageRect box{entry->left + ix, entry->top + iy, entry->right + ix, entry->bottom + iy};
    const ImageRect clip = IntersectRects(IntersectRects(box, tile->imageRect), paintRect);
    if (IsEmptyRect(clip)) return true;
    if (reached) *reached = true;

    const uint32_t threshold = shape->run->PixelThreshold;
    auto paintPixels = [&](uint32_t first, uint32_t end) {
        PaintShapePixels(tile, {entry->Pixels(), first, end, ix, iy}, clip, color, threshold);
    };

    const ShapeChunkIndex index = ShapeChunksOf(shape, entry);
    if (!index.chunks) {
        paintPixels(0, entry->count);
        return true;
    }
    // Only the pixels of the clip's rows, when the variant is in row order.
    uint32_t first = 0, end = entry->count;
    if (index.rowStart) {
        const int32_t fromRow = std::max(clip.top - iy, index.rowTop);
        const int32_t toRow = std::min(clip.bottom - iy, index.rowTop + int32_t(index.rowCount));
        if (fromRow >= toRow) return true;
        first = index.rowStart[fromRow - index.rowTop];
        end = index.rowStart[toRow - index.rowTop];
    }
    // Runs outside the clip, or too faint for this star in every pixel, are passed over whole:
    // no pixel of them would pass the tests of the painting loop.
    const uint32_t brightestColour = std::max({color.red, color.green, color.blue});
    for (uint32_t c = first / kShapeChunkPixels; c * kShapeChunkPixels < end; ++c) {
        const ShapeChunk &chunk = index.chunks[c];
        if (ix + chunk.right <= clip.left || ix + chunk.left >= clip.right || iy + chunk.bottom <= clip.top ||
            iy + chunk.top >= clip.bottom)
            continue;
        if (ApplyFraction(brightestColour, ApplyFraction(color.alpha, chunk.maxWeight)) <= threshold) continue;
        paintPixels(std::max(first, c * kShapeChunkPixels), std::min(end, (c + 1) * kShapeChunkPixels));
    }
    return true;
}

namespace {

std::array<EffectPass, 3> PassesOf(EffectRun &run) {
    const ParameterSet &p = run.shapeParameters.settings;
    const bool anyLength = p.length >= 1;
    return {{
        {&run.spikeShape, anyLength && (p.intensity >= 1 || p.secondarySpikeIntensity >= 1),
         &EffectAlphas::spikes,
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when rendering "
         "cockleburrs, *gResult set to %d.",
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when not rendering "
         "cockleburrs, *gResult set to %d."},
        {&run.softFlareShape, anyLength && p.softFlareIntensity >= 1, &EffectAlphas::softFlare,
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when rendering soft "
         "flares, *gResult set to %d.",
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when not rendering "
         "soft flares, *gResult set to %d."},
        {&run.ringFlareShape, anyLength && p.ringFlareIntensity >= 1, &EffectAlphas::ringFlare,
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when rendering ring "
         "flares, *gResult set to %d.",
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when not rendering "
         "ring flares, *gResult set to %d."},
    }};
}

// The three passes in order. After a cancel the later passes paint nothing, but a disabled one
// still makes (and reports) its single advance.
bool RunPasses(EffectRun &run, EffectAccumulator *sums, const ImageRect &area, int64_t progressPerPass,
               bool *reached) {
    const uint32_t quantityThreshold = QuantityThreshold(*run.stars, run.shapeParameters.settings.quantity);
    const uint64_t steps = progressPerPass >= 0 ? uint64_t(progressPerPass) : uint64_t(run.stars->count);
    bool ok = true;
    for (const EffectPass &pass : PassesOf(run)) {
        if (!ok && pass.enabled) continue;
        if (!PaintPass(run, sums, area, quantityThreshold, pass, steps, reached)) ok = false;
    }
    return ok;
}

}  // namespace

bool CreateEffectTile(EffectRun &run, Image *tile, const ImageRect &paintRect, bool *reached,
                      const EffectTileWork &work) {
    const ImageRect area = IntersectRects(paintRect, tile->imageRect);
    if (!run.Aborted()) {
        const ImageSample black{0, 0, 0, kFullFraction, kFullFraction};
        FillImageRect(tile, black, area);
    }
    EffectAccumulator own;
    EffectAccumulator *sums = work.accumulator ? work.accumulator : &own;
    if (!sums->Reset(area, run.loops, tile)) return false;
    const bool ok = RunPasses(run, sums, area, work.progressPerPass, reached);
    sums->EncodeInto(tile);
    return ok;
}

bool AdvanceEffectTileProgress(EffectRun &run, const ImageRect &paintRect, int64_t progressPerPass) {
    return RunPasses(run, nullptr, paintRect, progressPerPass, nullptr);
}

bool AnyStarCarriesEffects(EffectRun &run) {
    const uint32_t quantityThreshold = QuantityThreshold(*run.stars, run.shapeParameters.settings.quantity);
    for (const EffectPass &pass : PassesOf(run))
        if (pass.enabled && !StarsOfPass(run, quantityThreshold, pass).empty()) return true;
    return false;
}
