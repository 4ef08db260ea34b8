// The coverage templates the star analysis measures with: filled discs and thin rings of every
// radius from 0 to 263.75 pixels in quarter-pixel steps, each variant built on first use.
#pragma once

#include <cstdint>

#include "detect/shape.h"

inline constexpr int32_t kTemplateCount = 1056;  // entry k has radius k / 4

struct AnalysisTemplates {
    Shape *discs = nullptr;  // kTemplateCount shapes
    Shape *rings = nullptr;
    // One mutex per quarter-pixel phase, shared by every template: a mutex per variant would be
    // tens of thousands of them, made and closed on every run and walked by every thread that
    // ends while they live. Each variant is made once; two threads rarely make one of the same
    // phase at the same moment.
    platform::Mutex *mutexes[4][4] = {};
};

// False (and nothing held) when memory ran out.
bool CreateAnalysisTemplates(AnalysisTemplates *templates);
void ReleaseAnalysisTemplates(AnalysisTemplates *templates);

// The generators, for one quarter-pixel phase of a shape whose radius is set.
bool CreateDiscSubShape(Shape *shape, int32_t xq, int32_t yq);
bool CreateRingSubShape(Shape *shape, int32_t xq, int32_t yq);
