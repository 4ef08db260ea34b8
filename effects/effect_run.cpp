/*
 * Builds an effect run from a run record and tears it down: the constructor copies the record's
 * settings, reach and flags and sets up the three shapes empty, and the destructor releases them.
 */
#include "effects/effect_run.h"

#include "effects/flare_shapes.h"
#include "effects/spike_shape.h"

EffectRun::EffectRun(const FilterRun &record)
    : stars(record.stars ? record.stars : &noStars_),
      shapeParameters(FinalRenderingParameters(record.parameters)),
      MaximumExtent(record.maximumExtent),
      PixelThreshold(record.pixelThreshold),
      FinalRenderFlag(record.finalRender),
      EffectImageMode(record.imageMode) {
    SetUpEffectShape(&spikeShape, this, CreateSpikeSubShape, false, true);
    SetUpEffectShape(&softFlareShape, this, CreateSoftFlareSubShape, true, true);
    SetUpEffectShape(&ringFlareShape, this, CreateRingFlareSubShape, false, true);
    // Each shape reads the run's settings through this pointer, so it is valid only while the run
    // lives.
    for (EffectShape *shape : {&spikeShape, &softFlareShape, &ringFlareShape}) shape->parameters = &shapeParameters;
}

EffectRun::~EffectRun() {
    ReleaseEffectShape(&spikeShape);
    ReleaseEffectShape(&softFlareShape);
    ReleaseEffectShape(&ringFlareShape);
}
