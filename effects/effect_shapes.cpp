/*
 * Sets up and releases the run's effect shapes and generates their variants for the final render.
 * Each quarter-pixel offset is generated at most once across threads. A lock-free check of the
 * entry's created flag comes first, then the entry's lock and a second check before the generator
 * runs. Progress advances once before the shapes and once after each, four steps per offset.
 */
#include "effects/effect_shapes.h"

#include "effects/effect_run.h"
#include "hostkit/filter_abi.h"
#include "runtime/debug_report.h"
#include "runtime/run_progress.h"
#include "runtime/run_status.h"

namespace {

// Generates the variant at (xq, yq) unless another thread already did; a shape with a single
// variant is only generated for offset (0, 0).
bool EnsureVariant(Shape *shape, int32_t xq, int32_t yq) {
    // A single-variant shape has nothing to make at other offsets, which counts as success.
    if (shape->singleVariant && (xq != 0 || yq != 0)) return true;
    SubShapeEntry *entry = &shape->entries[xq][yq];
    // Fast path: an already created variant needs no lock.
    if (__atomic_load_n(&entry->created, __ATOMIC_ACQUIRE)) return true;
    if (!LockSubShapeEntry(entry)) return false;
    // Checked again under the lock, because another thread may have finished the variant between
    // the first check and taking the lock.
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

void SetUpEffectShape(EffectShape *shape, const EffectRun *run, CreateSubShapeProc generator, bool singleVariant,
                      bool paintingForms) {
    SetUpShape(shape, generator, singleVariant);
    shape->run = run;
    shape->paintingForms = paintingForms;
}

void ReleaseEffectShape(EffectShape *shape) {
    ReleaseShapeChunks(shape);
    ReleaseShape(shape);
}

bool GenerateFinalEffectShapes(EffectRun &run, int32_t xq, int32_t yq) {
    Shape *const shapes[3] = {&run.spikeShape, &run.softFlareShape, &run.ringFlareShape};
    if (!Advance()) return false;
    for (Shape *shape : shapes) {
        if (!EnsureVariant(shape, xq, yq)) return false;
        if (!Advance()) return false;
    }
    return true;
}
