/*
 * Decides per preview shape whether its geometry or template must be rebuilt, by comparing the
 * current request's settings with those of the shape's last build, and sorts what a request
 * changes against the last rendered one. PreviewShapeNeedsBuild chooses the rule: after a build
 * that failed for lack of memory, only a lowered load (PreviewShapeMayRetry) builds again;
 * otherwise any setting the shape depends on (PreviewShapeSettingsChanged) does. The helpers below
 * group comparisons that several shapes share.
 */
#include "preview/rebuild_rules.h"

#include <cstring>

namespace {

// The proxy rectangle is compared bytewise. Only the two flares depend on the view; the spikes
// ignore zoom and scroll.
bool SameView(const RenderingParameterSet &a, const RenderingParameterSet &b) {
    return a.zoom == b.zoom && a.scrollPosition[0] == b.scrollPosition[0] &&
           a.scrollPosition[1] == b.scrollPosition[1] &&
           std::memcmp(a.proxyRect, b.proxyRect, sizeof a.proxyRect) == 0;
}

// Settings every shape depends on; a change here rebuilds all four. The table's change count makes
// a new star table rebuild every shape.
bool Common(const RenderingParameterSet &a, const RenderingParameterSet &b) {
    const ParameterSet &p = a.settings, &q = b.settings;
    return p.quantity == q.quantity && p.length == q.length &&
           p.colorSaturation == q.colorSaturation && p.colorHue == q.colorHue &&
           a.monitor == b.monitor && a.tableChangeCount == b.tableChangeCount;
}

bool SpikeLook(const ParameterSet &p, const ParameterSet &q) {
    return p.angle == q.angle && p.spikeSharpness == q.spikeSharpness &&
           p.spikeSpread == q.spikeSpread && p.rainbowIntensity == q.rainbowIntensity &&
           p.rainbowFrequency == q.rainbowFrequency;
}

// Widened to 64 bits so multiplying by 100 cannot overflow. Failed quantity 1000: now 899 gives
// 89900 < 90000, a retry; 900 gives 90000, not below.
bool Below90(int32_t now, int32_t failed) { return int64_t(now) * 100 < int64_t(failed) * 90; }
// Failed sharpness 100: 112 gives 11200 > 11100, true; 111 gives 11100, false.
bool Above111(int32_t now, int32_t failed) { return int64_t(now) * 100 > int64_t(failed) * 111; }

}  // namespace

bool PreviewShapeSettingsChanged(int32_t kind, const RenderingParameterSet &now,
                                 const RenderingParameterSet &previous) {
    const ParameterSet &p = now.settings, &q = previous.settings;
    if (!Common(now, previous)) return true;
    switch (kind) {
    case PREVIEWSHAPE_PRIMARY_SPIKES:
        return !(SpikeLook(p, q) && p.intensity == q.intensity &&
                 p.numberOfPoints == q.numberOfPoints);
    case PREVIEWSHAPE_SECONDARY_SPIKES:
        return !(SpikeLook(p, q) && p.secondarySpikeIntensity == q.secondarySpikeIntensity);
    case PREVIEWSHAPE_SOFT_FLARE:
        return !(p.intensity == q.intensity && p.softFlareIntensity == q.softFlareIntensity &&
                 SameView(now, previous));
    case PREVIEWSHAPE_RING_FLARE:
        return !(p.intensity == q.intensity && p.ringFlareIntensity == q.ringFlareIntensity &&
                 SameView(now, previous));
    // An unknown kind always counts as changed.
    default:
        return true;
    }
}

// Sharpness and spread count as lowering the spike load when raised; every other test needs the
// value lowered. An unknown kind never retries.
bool PreviewShapeMayRetry(int32_t kind, const RenderingParameterSet &now,
                          const RenderingParameterSet &failed) {
    const ParameterSet &p = now.settings, &q = failed.settings;
    const bool common = Below90(p.quantity, q.quantity) || Below90(p.length, q.length);
    switch (kind) {
    case PREVIEWSHAPE_PRIMARY_SPIKES:
        return common || Below90(p.intensity, q.intensity) ||
               Below90(p.numberOfPoints, q.numberOfPoints) ||
               Above111(p.spikeSharpness, q.spikeSharpness) ||
               Above111(p.spikeSpread, q.spikeSpread);
    case PREVIEWSHAPE_SECONDARY_SPIKES:
        return common || Below90(p.secondarySpikeIntensity, q.secondarySpikeIntensity) ||
               Above111(p.spikeSharpness, q.spikeSharpness) ||
               Above111(p.spikeSpread, q.spikeSpread);
    case PREVIEWSHAPE_SOFT_FLARE:
        return common || Below90(p.softFlareIntensity, q.softFlareIntensity);
    case PREVIEWSHAPE_RING_FLARE:
        return common || Below90(p.ringFlareIntensity, q.ringFlareIntensity);
    default:
        return false;
    }
}

bool PreviewShapeNeedsBuild(int32_t kind, const RenderingParameterSet &now,
                            const RenderingParameterSet &previous) {
    // A failed build is judged only by the retry rule, so a change that does not lower the load,
    // such as the angle, does not start another build that would run out of memory again.
    if (BuildFailed(previous)) return PreviewShapeMayRetry(kind, now, previous);
    return PreviewShapeSettingsChanged(kind, now, previous);
}

bool PreviewTemplateChanged(int32_t kind, const RenderingParameterSet &now,
                            const RenderingParameterSet &previous) {
    const ParameterSet &p = now.settings, &q = previous.settings;
    // A failed build always remakes the template; monitor and length reach every template, and the
    // flare templates depend on nothing else.
    if (BuildFailed(previous) || now.monitor != previous.monitor || p.length != q.length)
        return true;
    if (kind == PREVIEWSHAPE_PRIMARY_SPIKES || kind == PREVIEWSHAPE_SECONDARY_SPIKES)
        return p.spikeSharpness != q.spikeSharpness || p.spikeSpread != q.spikeSpread ||
               p.rainbowIntensity != q.rainbowIntensity ||
               p.rainbowFrequency != q.rainbowFrequency;
    return false;
}

RequestChanges CompareRenderingRequests(const RenderingParameterSet &now,
                                        const RenderingParameterSet &last) {
    RequestChanges changes;
    changes.monitor = now.monitor != last.monitor;
    changes.view = changes.monitor || !SameView(now, last) ||
                   now.settings.outputSpikesOnly != last.settings.outputSpikesOnly ||
                   now.preview != last.preview;
    // Copies, so the ignored fields are cleared without touching the caller's sets: Effects Only
    // already counts as a view change, and version and build numbers never count as an effect
    // change.
    ParameterSet a = now.settings, b = last.settings;
    a.outputSpikesOnly = b.outputSpikesOnly = 0;
    a.majorVersion = b.majorVersion = a.minorVersion = b.minorVersion = 0;
    a.revision = b.revision = a.build = b.build = 0;
    changes.effects = changes.monitor || std::memcmp(&a, &b, sizeof a) != 0 ||
                      now.tableChangeCount != last.tableChangeCount;
    // Focus, screen stretch and the drag rectangle change only the frame, neither the host image
    // nor the effects.
    changes.any = changes.view || changes.effects || now.focus != last.focus ||
                  now.screenStretch != last.screenStretch ||
                  std::memcmp(now.dragRect, last.dragRect, sizeof now.dragRect) != 0;
    return changes;
}
