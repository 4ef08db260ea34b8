#include "effects/effect_shapes.h"

#include "effects/effect_tables.h"
#include "effects/flare_shapes.h"
#include "effects/shape_chunks.h"
#include "effects/spike_shape.h"
#include "hostkit/filter_abi.h"
#include "runtime/debug_report.h"
#include "runtime/run_progress.h"
#include "runtime/run_status.h"

Shape gSpikeShape;
Shape gSoftFlareShape;
Shape gRingFlareShape;

namespace {

RenderingParameterSet gShapeParameters;

void SetUp(Shape *shape, CreateSubShapeProc generator, bool singleVariant) {
    SetUpShape(shape, generator, singleVariant);
    shape->parameters = &gShapeParameters;
}

// Generates the variant at (xq, yq) unless another thread already did; a shape with a single
// variant is only generated for offset (0, 0).
bool EnsureVariant(Shape *shape, int32_t xq, int32_t yq) {
    if (shape->singleVariant && (xq != 0 || yq != 0)) return true;
    SubShapeEntry *entry = &shape->entries[xq][yq];
    if (__atomic_load_n(&entry->created, __ATOMIC_ACQUIRE)) return true;
    if (!LockSubShapeEntry(entry)) return false;
    const bool ok = __atomic_load_n(&entry->created, __ATOMIC_ACQUIRE) || shape->createSubShape(shape, xq, yq);
    UnlockSubShapeEntry(entry);
    return ok;
}

bool Advance() {
    if (AdvanceImageEditorProgress(1)) return true;
    SetResultIfNoError(kHostUserCanceledErr);
    REPORT_TRACE("User pressed [Cancel] during progress bar display in GenerateFinalEffectShapes(), "
                 "*gResult set to %d.",
                 int(kHostUserCanceledErr));
    return false;
}

}  // namespace

int EffectVariantIndex(const Shape *shape, const SubShapeEntry *entry) {
    const Shape *const shapes[3] = {&gSpikeShape, &gSoftFlareShape, &gRingFlareShape};
    for (int s = 0; s < 3; ++s) {
        if (shape != shapes[s]) continue;
        const ptrdiff_t index = entry - &shape->entries[0][0];
        return index < 0 || index >= 16 ? -1 : s * 16 + int(index);
    }
    return -1;
}

void SetUpEffectShapes() {
    InitializeEffectTables();
    SetUp(&gSpikeShape, CreateSpikeSubShape, false);
    SetUp(&gSoftFlareShape, CreateSoftFlareSubShape, true);
    SetUp(&gRingFlareShape, CreateRingFlareSubShape, false);
}

void ReleaseEffectShapes() {
    ReleaseShapeChunks(&gSpikeShape);
    ReleaseShapeChunks(&gSoftFlareShape);
    ReleaseShapeChunks(&gRingFlareShape);
    ReleaseShape(&gSpikeShape);
    ReleaseShape(&gSoftFlareShape);
    ReleaseShape(&gRingFlareShape);
}

void SetEffectShapeParameters(const RenderingParameterSet &parameters) {
    gShapeParameters = parameters;
}

bool GenerateFinalEffectShapes(int32_t xq, int32_t yq) {
    Shape *const shapes[3] = {&gSpikeShape, &gSoftFlareShape, &gRingFlareShape};
    if (!Advance()) return false;
    for (Shape *shape : shapes) {
        if (!EnsureVariant(shape, xq, yq)) return false;
        if (!Advance()) return false;
    }
    return true;
}
