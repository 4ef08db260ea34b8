// The three shapes every painted effect comes from, shared by all threads of one invocation.
#pragma once

#include <cstdint>

#include "detect/shape.h"
#include "effects/rendering_parameters.h"

extern Shape gSpikeShape;      // primary and mini-spikes, 16 variants
extern Shape gSoftFlareShape;  // one variant
extern Shape gRingFlareShape;  // 16 variants

// Place of a variant among the three shapes' 48 (variants of one shape in a row), so that
// indexes over them can keep one slot per variant; -1 for any other shape or entry.
inline constexpr int kEffectVariantCount = 48;
int EffectVariantIndex(const Shape *shape, const SubShapeEntry *entry);

// Builds the angle tables and sets the three shapes up empty, with their generators and one
// mutex per variant, all generating from the shape set's own parameter record.
void SetUpEffectShapes();
// Frees every variant of the three shapes and their mutexes.
void ReleaseEffectShapes();
// Copies the settings to generate from into the shape set's parameter record.
void SetEffectShapeParameters(const RenderingParameterSet &parameters);

// Generates, for one quarter-pixel offset, the missing variants of all three shapes,
// advancing the host progress by one before and after each. False on failure or cancel
// (*gResult -128 on cancel).
bool GenerateFinalEffectShapes(int32_t xq, int32_t yq);
