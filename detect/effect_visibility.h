// The preview tools' operations on single entries of the light source table: hide, reveal,
// force on and undo over a rectangle or at a point, find the effect nearest a click, and add an
// effect where the user double-clicks. Each announces its change through changeCount.
#pragma once

#include <cstdint>

#include "detect/light_source_table.h"

enum EffectVisibilityMode : int32_t {
    VISIBILITY_HIDE = 0,
    VISIBILITY_REVEAL = 1,
    VISIBILITY_FORCE_ON = 2,
    VISIBILITY_UNDO_FORCE_ON = 3,
};

struct EffectPoint {
    int32_t x, y;
};
struct EffectRect {
    int32_t left, top, right, bottom;
};

// Entries closer than this many image pixels to a click can be picked at the zoom percentage.
double PickRadiusForZoom(double zoomPercent);

bool SetEffectVisibilityInRect(LightSourceTable *table, const EffectRect &rect, int32_t mode);
bool SetEffectVisibilityAtPoint(LightSourceTable *table, EffectPoint point, int32_t mode,
                                double zoomPercent);
int64_t FindEffectAtPoint(LightSourceTable *table, EffectPoint point, double zoomPercent,
                          int32_t quantity);
int64_t AddEffectAtPoint(LightSourceTable *table, EffectPoint point);
