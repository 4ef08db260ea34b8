#include "effects/effect_painting.h"

#include <algorithm>
#include <cmath>

#include "detect/light_source_table.h"
#include "effects/effect_shapes.h"
#include "effects/effect_state.h"
#include "effects/fraction_math.h"
#include "effects/shape_chunks.h"
#include "effects/render_statistics.h"
#include "effects/shape_pixel_painter.h"
#include "effects/star_effects.h"
#include "host/host_progress.h"
#include "host/plugin_globals.h"
#include "hostkit/filter_abi.h"
#include "runtime/debug_report.h"

namespace {

ImageRect Intersect(const ImageRect &a, const ImageRect &b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}
bool IsEmpty(const ImageRect &r) { return r.left >= r.right || r.top >= r.bottom; }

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

// Paints one effect of every qualifying star, advancing the progress once per star; a disabled
// effect advances once for all stars.
bool PaintPass(Image *tile, const ImageRect &paintRect, const RenderingParameterSet &parameters,
               uint32_t quantityThreshold, const EffectPass &pass, bool *reached) {
    const LightSourceTable &table = gLightSourceTable;
    const int64_t count = table.count;
    if (!pass.enabled) {
        return AdvanceImageEditorProgress(uint32_t(count)) || CancelledAt(pass.cancelWhileDisabled);
    }
    const uint32_t pixelThreshold = PixelThreshold.load(std::memory_order_relaxed);
    const LightSource *stars = table.Entries();
    for (int64_t i = 0; i < count; ++i) {
        const LightSource &star = stars[i];
        if (LightSourceHasEffects(star, quantityThreshold)) {
            const EffectAlphas alphas = StarEffectAlphas(star, quantityThreshold, parameters.settings);
            const uint32_t alpha = alphas.*pass.alpha;
            if (alpha > pixelThreshold) {
                const StarColor colour = StarEffectColor(star, parameters);
                const EffectColor effect{colour.red, colour.green, colour.blue, alpha};
                if (!DrawShapeInto(tile, pass.shape, effect, star.x, star.y, paintRect, reached)) return false;
            }
        }
        if (!AdvanceImageEditorProgress(1)) return CancelledAt(pass.cancelWhilePainting);
        if (Aborted()) return false;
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
    const ImageRect clip = Intersect(Intersect(box, tile->imageRect), paintRect);
    if (IsEmpty(clip)) return true;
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
    // Runs outside the clip, or too faint for this star in every pixel, are passed over whole:
    // no pixel of them would pass the tests above.
    const uint32_t brightestColour = std::max({color.red, color.green, color.blue});
    for (uint32_t c = 0; c < index.count; ++c) {
        const ShapeChunk &chunk = index.chunks[c];
        if (ix + chunk.right <= clip.left || ix + chunk.left >= clip.right || iy + chunk.bottom <= clip.top ||
            iy + chunk.top >= clip.bottom)
            continue;
        if (ApplyFraction(brightestColour, ApplyFraction(color.alpha, chunk.maxWeight)) <= threshold) continue;
        paintPixels(c * kShapeChunkPixels, std::min(entry->count, (c + 1) * kShapeChunkPixels));
    }
    CountPaintedPixels(added);
    return true;
}

bool CreateEffectTile(Image *tile, const ImageRect &paintRect, const RenderingParameterSet &parameters,
                      bool *reached) {
    if (!Aborted()) {
        const ImageSample black{0, 0, 0, kFullFraction, kFullFraction};
        FillImageRect(tile, black, Intersect(paintRect, tile->imageRect));
    }
    const ParameterSet &p = parameters.settings;
    const uint32_t quantityThreshold = QuantityThreshold(gLightSourceTable, p.quantity);
    const bool anyLength = p.length >= 1;
    const EffectPass passes[3] = {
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
    };
    // After a cancel the later passes paint nothing, but a disabled one still makes (and
    // reports) its single advance.
    bool ok = true;
    for (const EffectPass &pass : passes) {
        if (!ok && pass.enabled) continue;
        if (!PaintPass(tile, paintRect, parameters, quantityThreshold, pass, reached)) ok = false;
    }
    return ok;
}
