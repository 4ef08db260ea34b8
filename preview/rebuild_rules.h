// When the preview rebuilds what: which settings each of the four preview shapes depends on
// (its geometry, its template), when a build that ran out of memory may be tried again, and
// which changes of a request make the host image or the effects stale.
#pragma once

#include "effects/rendering_parameters.h"

enum PreviewShapeKind : int32_t {
    PREVIEWSHAPE_PRIMARY_SPIKES = 0,
    PREVIEWSHAPE_SECONDARY_SPIKES = 1,
    PREVIEWSHAPE_SOFT_FLARE = 2,
    PREVIEWSHAPE_RING_FLARE = 3,
    PREVIEWSHAPE_COUNT = 4,
};

// A build's previous set with valid 0 records a build that failed for lack of memory.
inline bool BuildFailed(const RenderingParameterSet &previous) { return previous.valid == 0; }

// Whether a setting the shape's geometry is built from differs.
bool PreviewShapeSettingsChanged(int32_t kind, const RenderingParameterSet &now,
                                 const RenderingParameterSet &previous);
// After a failed build: whether the user lowered the load enough (a load setting below 90 %
// of its failed value, or sharpness or spread above 111 % for the spikes).
bool PreviewShapeMayRetry(int32_t kind, const RenderingParameterSet &now,
                          const RenderingParameterSet &failed);
// Whether the shape's geometry is to be built for this request at all.
bool PreviewShapeNeedsBuild(int32_t kind, const RenderingParameterSet &now,
                            const RenderingParameterSet &previous);
// Whether the template (and so its textures) must be made anew.
bool PreviewTemplateChanged(int32_t kind, const RenderingParameterSet &now,
                            const RenderingParameterSet &previous);

// What a request changes against the last rendered one.
struct RequestChanges {
    bool view = false;     // zoom, scroll, proxy rectangle, Effects Only, preview, monitor
    bool effects = false;  // any other effect setting, the table's change count, monitor
    bool monitor = false;
    bool any = false;      // anything at all (the frame changed)
};
RequestChanges CompareRenderingRequests(const RenderingParameterSet &now,
                                        const RenderingParameterSet &last);
