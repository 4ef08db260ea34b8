// Painting effects into an effect tile: black linear light to which every qualifying star adds
// its spikes, soft flare and ring flare, in that order and in table order within each.
#pragma once

#include <cstdint>

#include "image/image.h"

struct EffectRun;
struct EffectShape;

struct EffectColor {
    uint32_t red, green, blue;  // fractions of the star's effect colour
    uint32_t alpha;             // strength of this effect at this star
};

class EffectAccumulator;

// How a caller that paints many strips wants one painted.
struct EffectTileWork {
    // The float planes to sum the effects in, kept across strips (their touched columns tell
    // which pixels of the tile hold light); null: planes of the call's own.
    EffectAccumulator *accumulator = nullptr;
    // Progress steps per effect pass; -1: the number of stars. A render of many
    // strips shares the passes' steps among them, so that the bar's total stays the same.
    int64_t progressPerPass = -1;
};

// Paints every effect of every star of the run that reaches paintRect into the tile, with the
// run's shapes and settings: the contributions are summed in linear floats and the tile's
// pixels written once. False on cancel (*gResult -128), on a failed shape access, or when the
// run was aborted. *reached, when given, is set when some shape reached paintRect (otherwise
// the tile is still black).
bool CreateEffectTile(EffectRun &run, Image *tile, const ImageRect &paintRect, bool *reached = nullptr,
                      const EffectTileWork &work = {});

// The progress advances and cancel checks of CreateEffectTile for a strip that gets no tile
// because no star carries an effect. False on cancel, as CreateEffectTile.
bool AdvanceEffectTileProgress(EffectRun &run, const ImageRect &paintRect, int64_t progressPerPass = -1);

// Whether some star of the run carries an enabled effect; without one every tile stays black.
bool AnyStarCarriesEffects(EffectRun &run);

// Adds one shape at the star at (x, y), clipped to the tile and paintRect, pixel by pixel in
// the additive effect mode through the tile's storage, above the pixel threshold of the
// shape's run: the reference that the summed painting of CreateEffectTile is tested against.
// *reached, when given, is set when some of the shape's pixels lie inside the clipped area.
bool DrawShapeInto(Image *tile, EffectShape *shape, const EffectColor &color, double x, double y,
                   const ImageRect &paintRect, bool *reached = nullptr);
