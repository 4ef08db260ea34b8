#include "effects/effect_painting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "detect/light_source_table.h"
#include "effects/effect_shapes.h"
#include "effects/effect_state.h"
#include "effects/fraction_math.h"
#include "effects/render_statistics.h"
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
    Shape *shape;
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

bool Aborted() { return FinalRenderAbortFlag.load(std::memory_order_relaxed) != 0; }

// A star that carries this pass's effect, with what painting it needs.
struct PassStar {
    const LightSource *star;
    EffectColor effect;
};

// The stars of the table, in table order, that carry this pass's effect.
std::vector<PassStar> StarsOfPass(const RenderingParameterSet &parameters, uint32_t quantityThreshold,
                                  const EffectPass &pass) {
    const uint32_t pixelThreshold = PixelThreshold.load(std::memory_order_relaxed);
    std::vector<PassStar> painted;
    const LightSource *stars = gLightSourceTable.Entries();
    for (int64_t i = 0; i < gLightSourceTable.count; ++i) {
        const LightSource &star = stars[i];
        if (!LightSourceHasEffects(star, quantityThreshold)) continue;
        const uint32_t alpha = StarEffectAlphas(star, quantityThreshold, parameters.settings).*pass.alpha;
        if (alpha <= pixelThreshold) continue;
        const StarColor colour = StarEffectColor(star, parameters);
        painted.push_back({&star, {colour.red, colour.green, colour.blue, alpha}});
    }
    return painted;
}

// Rows painted together by every star before the next rows: a band of a strip's tile stays in
// the processor's caches while all stars add into it. Every tile pixel still receives the
// stars' contributions in table order.
constexpr int32_t kBandRows = 8;

// Paints one effect of every qualifying star band by band, advancing the progress by the
// stars' count over the bands; a disabled effect advances once for all stars.
// Without a tile only the progress advances, as for a tile that no star reaches.
bool PaintPass(Image *tile, const ImageRect &paintRect, const RenderingParameterSet &parameters,
               uint32_t quantityThreshold, const EffectPass &pass, bool *reached) {
    const uint64_t count = uint64_t(gLightSourceTable.count);
    if (!pass.enabled) {
        return AdvanceImageEditorProgress(uint32_t(count)) || CancelledAt(pass.cancelWhileDisabled);
    }
    const std::vector<PassStar> stars = tile ? StarsOfPass(parameters, quantityThreshold, pass) : std::vector<PassStar>{};
    const ImageRect area = tile ? IntersectRects(paintRect, tile->imageRect) : ImageRect{0, 0, 0, 0};
    const int64_t bands = IsEmptyRect(area) ? 1 : (int64_t(area.bottom) - area.top + kBandRows - 1) / kBandRows;
    for (int64_t b = 0; b < bands; ++b) {
        ImageRect band = area;
        band.top = int32_t(area.top + b * kBandRows);
        band.bottom = std::min(area.bottom, int32_t(band.top + kBandRows));
        for (const PassStar &s : stars) {
            if (!IsEmptyRect(area) &&
                !DrawShapeInto(tile, pass.shape, s.effect, s.star->x, s.star->y, band, reached))
                return false;
            if (Aborted()) return false;
        }
        const uint64_t advance = uint64_t(b + 1) * count / uint64_t(bands) - uint64_t(b) * count / uint64_t(bands);
        if (advance > 0 && !AdvanceImageEditorProgress(uint32_t(advance))) return CancelledAt(pass.cancelWhilePainting);
    }
    return true;
}

}  // namespace

bool DrawShapeInto(Image *tile, Shape *shape, const EffectColor &color, double x, double y,
                   const ImageRect &paintRect, bool *reached) {
    const SubShapeEntry *entry = EnsureSubShape(shape, x, y, SHAPEUSER_DRAW);
    if (!entry) return false;
    if (!entry->pixels.data || entry->count == 0) return true;

    const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
    const ImageRect box{entry->left + ix, entry->top + iy, entry->right + ix, entry->bottom + iy};
    const ImageRect clip = IntersectRects(IntersectRects(box, tile->imageRect), paintRect);
    if (IsEmptyRect(clip)) return true;
    if (reached) *reached = true;

    const uint32_t threshold = PixelThreshold.load(std::memory_order_relaxed);
    uint64_t added = 0;
    auto paintPixels = [&](uint32_t first, uint32_t end) {
        added += PaintShapePixels(tile, {entry->Pixels(), first, end, ix, iy}, clip, color, threshold);
    };

    const ShapeChunkIndex index = ShapeChunksOf(shape, entry);
    if (!index.chunks) {
        paintPixels(0, entry->count);
        CountPaintedPixels(added);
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
    CountPaintedPixels(added);
    return true;
}

namespace {

std::array<EffectPass, 3> PassesOf(const ParameterSet &p) {
    const bool anyLength = p.length >= 1;
    return {{
        {&gSpikeShape, anyLength && (p.intensity >= 1 || p.secondarySpikeIntensity >= 1),
         &EffectAlphas::spikes,
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when rendering "
         "cockleburrs, *gResult set to %d.",
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when not rendering "
         "cockleburrs, *gResult set to %d."},
        {&gSoftFlareShape, anyLength && p.softFlareIntensity >= 1, &EffectAlphas::softFlare,
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when rendering soft "
         "flares, *gResult set to %d.",
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when not rendering "
         "soft flares, *gResult set to %d."},
        {&gRingFlareShape, anyLength && p.ringFlareIntensity >= 1, &EffectAlphas::ringFlare,
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when rendering ring "
         "flares, *gResult set to %d.",
         "AdvanceImageEditorProgress returned false in CreateEffectTile() when not rendering "
         "ring flares, *gResult set to %d."},
    }};
}

// The three passes in order. After a cancel the later passes paint nothing, but a disabled one
// still makes (and reports) its single advance.
bool RunPasses(Image *tile, const ImageRect &paintRect, const RenderingParameterSet &parameters, bool *reached) {
    const uint32_t quantityThreshold = QuantityThreshold(gLightSourceTable, parameters.settings.quantity);
    bool ok = true;
    for (const EffectPass &pass : PassesOf(parameters.settings)) {
        if (!ok && pass.enabled) continue;
        if (!PaintPass(tile, paintRect, parameters, quantityThreshold, pass, reached)) ok = false;
    }
    return ok;
}

}  // namespace

bool CreateEffectTile(Image *tile, const ImageRect &paintRect, const RenderingParameterSet &parameters,
                      bool *reached) {
    if (!Aborted()) {
        const ImageSample black{0, 0, 0, kFullFraction, kFullFraction};
        FillImageRect(tile, black, IntersectRects(paintRect, tile->imageRect));
    }
    return RunPasses(tile, paintRect, parameters, reached);
}

bool AdvanceEffectTileProgress(const ImageRect &paintRect, const RenderingParameterSet &parameters) {
    return RunPasses(nullptr, paintRect, parameters, nullptr);
}

bool AnyStarCarriesEffects(const RenderingParameterSet &parameters) {
    const uint32_t quantityThreshold = QuantityThreshold(gLightSourceTable, parameters.settings.quantity);
    for (const EffectPass &pass : PassesOf(parameters.settings))
        if (pass.enabled && !StarsOfPass(parameters, quantityThreshold, pass).empty()) return true;
    return false;
}
