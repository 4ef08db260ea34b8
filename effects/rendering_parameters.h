// The snapshot of everything one rendering depends on: for a preview request the view and the
// table's change count as well, for the final render only the fifteen settings and zoom 100.
#pragma once

#include <cstdint>

#include "params/parameter_set.h"

struct RenderingParameterSet {
    uint32_t sequenceNumber = 0;
    int32_t status = 0;
    int32_t proxyRect[4] = {};
    int32_t dragRect[4] = {};
    double zoom = 0.0;
    int32_t scrollPosition[2] = {};
    uint8_t preview = 0;
    uint8_t focus = 0;
    uint8_t screenStretch = 0;  // the preview's screen-only stretch (never in the output)
    void *monitor = nullptr;
    int32_t tableChangeCount = 0;
    uint8_t valid = 0;
    ParameterSet settings{};  // the version fields are not used
};

// The final render's set: all zero but the settings and a zoom of 100.
inline RenderingParameterSet FinalRenderingParameters(const ParameterSet &settings) {
    RenderingParameterSet set;
    set.zoom = 100.0;
    set.settings = settings;
    return set;
}
