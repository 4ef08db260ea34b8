// One effect run: what the shape generators, the painters and the final render read while
// they work, made from the run record (effects/filter_run.h) and handed to them as an argument.
// It holds the committed settings the shapes are generated from, the stars, the reach, the
// render flags and the three shapes with their painting forms. Everything is set before any
// worker starts; only the abort flag changes while they run.
#pragma once

#include <atomic>
#include <cstdint>

#include "detect/light_source_table.h"
#include "effects/effect_shapes.h"
#include "effects/effect_state.h"
#include "effects/filter_run.h"
#include "effects/processor_features.h"
#include "effects/rendering_parameters.h"

struct EffectRun {
    // A run without shapes, whose flags its owner sets (the preview, which keeps shapes of
    // its own).
    EffectRun() = default;
    // The run of `record`: its stars, settings, reach and flags, and the three shapes set up
    // empty (they are released with the run).
    explicit EffectRun(const FilterRun &record);
    ~EffectRun();
    EffectRun(const EffectRun &) = delete;
    EffectRun &operator=(const EffectRun &) = delete;

    // The stars painted: the record's, or an empty table when it has none (never null).
    const LightSourceTable *stars = &noStars_;
    // The settings the shapes are generated from and the painters paint by.
    RenderingParameterSet shapeParameters;
    // The walk limit of spikes: the image diagonal.
    int64_t MaximumExtent = 0;
    // A shape pixel whose weight is at or below this fraction is not stored, and walks stop
    // there; an effect at or below it is not painted.
    uint32_t PixelThreshold = kInitialPixelThreshold;
    // Set for the final render; while clear the flare generators make the preview's smaller
    // templates.
    bool FinalRenderFlag = false;
    // The mode of the image the effects are made for (host numbers): grayscale modes make every
    // shape pixel's three colour channels equal and leave star colours as they are.
    uint32_t EffectImageMode = 3;
    // Set by the final render: a variant keeps only its span form once that is built, not its
    // pixel list.
    bool CompactEffectShapes = false;
    // Raised when a stage's threads failed or were cancelled; painting stops.
    std::atomic<uint8_t> FinalRenderAbortFlag{0};
    EffectLoops loops = ProcessorEffectLoops();

    EffectShape spikeShape;      // primary and mini-spikes, 16 variants
    EffectShape softFlareShape;  // one variant
    EffectShape ringFlareShape;  // 16 variants

    bool Grayscale() const { return IsGrayscaleMode(EffectImageMode); }
    bool Aborted() const { return FinalRenderAbortFlag.load(std::memory_order_relaxed) != 0; }

private:
    LightSourceTable noStars_;
};
