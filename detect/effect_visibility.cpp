// Hide, reveal, force on, undo, pick and add: the preview tools' edits of single entries.
#include "detect/effect_visibility.h"

#include <cmath>

namespace {

// The weight given to every channel of an entry added by the user.
constexpr uint32_t kAddedEffectWeight = 0x37B719B5;

// Applies the mode to one entry; true when its kind changed.
bool ApplyVisibility(LightSource &s, int32_t mode) {
    const int32_t before = s.kind;
    switch (mode) {
        case VISIBILITY_HIDE:
            // savedKind keeps the kind from before the hide. Hiding an entry that is already
            // rejected does not overwrite it, so a reveal restores the original kind.
            if (s.kind != LIGHTSOURCE_REJECTED) s.savedKind = s.kind;
            s.kind = LIGHTSOURCE_REJECTED;
            break;
        case VISIBILITY_REVEAL:
            // An entry whose savedKind is 0 stays rejected.
            if (s.kind == LIGHTSOURCE_REJECTED && s.savedKind != 0) s.kind = s.savedKind;
            break;
        case VISIBILITY_FORCE_ON:
            // Forcing an entry that is already forced keeps the kind saved earlier, so an undo
            // returns to it.
            if (s.kind != LIGHTSOURCE_USER) s.savedKind = s.kind;
            s.kind = LIGHTSOURCE_USER;
            break;
        case VISIBILITY_UNDO_FORCE_ON:
            if (s.kind == LIGHTSOURCE_USER && s.savedKind != LIGHTSOURCE_USER) s.kind = s.savedKind;
            break;
        default:
            break;
    }
    return s.kind != before;
}

// Holds exactly when ApplyVisibility would change the entry's kind, so a click passes over entries
// the mode cannot affect.
bool IsCandidateForMode(const LightSource &s, int32_t mode) {
    switch (mode) {
        case VISIBILITY_HIDE: return s.kind != LIGHTSOURCE_REJECTED;
        case VISIBILITY_REVEAL: return s.kind == LIGHTSOURCE_REJECTED && s.savedKind != 0;
        case VISIBILITY_FORCE_ON: return s.kind != LIGHTSOURCE_USER;
        case VISIBILITY_UNDO_FORCE_ON:
            return s.kind == LIGHTSOURCE_USER && s.savedKind != LIGHTSOURCE_USER;
        default: return false;
    }
}

// The nearest accepted entry strictly within the pick radius; the earliest wins a tie.
template <class Accept>
int64_t NearestEntry(const LightSourceTable &table, EffectPoint point, double zoomPercent,
                     Accept accept) {
    const double radius = PickRadiusForZoom(zoomPercent);
    // Starting at radius squared with a strict comparison keeps entries on the circle out, and a
    // later entry at equal distance does not replace an earlier one.
    double best = radius * radius;
    int64_t found = -1;
    for (int64_t i = 0; i < table.count; ++i) {
        const LightSource &s = table.Entries()[i];
        if (!accept(s)) continue;
        const double dx = point.x - s.x, dy = point.y - s.y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < best) {
            best = d2;
            found = i;
        }
    }
    return found;
}

}  // namespace

double PickRadiusForZoom(double zoomPercent) {
    // Example: zoom 50 gives 40 pixels, zoom 200 gives 10, which is raised to 20, and a zoom of 0
    // or below gives 20.
    const double radius = zoomPercent > 0.0 ? 2000.0 / zoomPercent : 20.0;
    return radius < 20.0 ? 20.0 : radius;
}

bool SetEffectVisibilityInRect(LightSourceTable *table, const EffectRect &rect, int32_t mode) {
    int64_t counted = 0;
    for (int64_t i = 0; i < table->count; ++i) {
        LightSource &s = table->Entries()[i];
        // Coordinates are truncated and the rectangle is half-open, so an entry at x = 9.7 is
        // tested as 9.
        const double x = std::trunc(s.x), y = std::trunc(s.y);
        if (!(x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom)) continue;
        const bool changed = ApplyVisibility(s, mode);
        // Hide and force-on count every entry in the rectangle, changed or not; reveal and undo
        // count only entries they changed. With no count, nothing is announced and the result is
        // false.
        if (mode == VISIBILITY_HIDE || mode == VISIBILITY_FORCE_ON || changed) ++counted;
    }
    if (counted == 0) return false;
    AnnounceLightSourceChange(table);
    return true;
}

bool SetEffectVisibilityAtPoint(LightSourceTable *table, EffectPoint point, int32_t mode,
                                double zoomPercent) {
    const int64_t found = NearestEntry(*table, point, zoomPercent, [mode](const LightSource &s) {
        return IsCandidateForMode(s, mode);
    });
    // With no entry found nothing changes, but the change is still announced and the result is
    // true.
    if (found >= 0) {
        LightSource &s = table->Entries()[found];
        // For reveal and undo, the candidate test already guarantees ApplyVisibility's conditions,
        // so restoring savedKind directly has the same effect.
        if (mode == VISIBILITY_HIDE || mode == VISIBILITY_FORCE_ON)
            ApplyVisibility(s, mode);
        else
            s.kind = s.savedKind;
    }
    AnnounceLightSourceChange(table);
    return true;
}

int64_t FindEffectAtPoint(LightSourceTable *table, EffectPoint point, double zoomPercent,
                          int32_t quantity) {
    // Only entries that have effects at the threshold derived from `quantity` can be picked; the
    // result is −1 when none lies within the pick radius.
    const uint32_t threshold = QuantityThreshold(*table, quantity);
    const int64_t found = NearestEntry(*table, point, zoomPercent, [threshold](const LightSource &s) {
        return LightSourceHasEffects(s, threshold);
    });
    AnnounceLightSourceChange(table);
    return found;
}

int64_t AddEffectAtPoint(LightSourceTable *table, EffectPoint point) {
    // The new entry takes half the table's largest radius, with that radius squared as the
    // following argument, and starts out rejected.
    const double radius = 0.5 * table->maxRadius;
    const int64_t index =
        InsertLightSource(table, point.x, point.y, radius, radius * radius, kAddedEffectWeight,
                          kAddedEffectWeight, kAddedEffectWeight, kAddedEffectWeight,
                          LIGHTSOURCE_REJECTED);
    AnnounceLightSourceChange(table);
    return index;
}
