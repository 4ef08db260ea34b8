// The two flare shapes, generated at full strength and white; painting scales them per star.
// While the run's final-render flag is clear they are the preview's smaller templates. The
// shape handed to them is an EffectShape.
#pragma once

#include <cstdint>

#include "detect/shape.h"

// The soft flare has one variant: it always fills entry [0][0].
bool CreateSoftFlareSubShape(Shape *shape, int32_t xq, int32_t yq);
bool CreateRingFlareSubShape(Shape *shape, int32_t xq, int32_t yq);
