// The shapes every painted effect comes from: a shape with the run it is generated for and,
// for the final render's three, the painting forms of its variants (the chunk index and the
// span form), each kept beside the variant it belongs to.
#pragma once

#include <cstdint>

#include "detect/shape.h"
#include "effects/shape_chunks.h"
#include "effects/shape_spans.h"

struct EffectRun;

struct EffectShape : Shape {
    // The run whose threshold, reach, mode and render flag the generator follows.
    const EffectRun *run = nullptr;
    // Whether a completed variant gets its chunk index and span form (the run's three shapes);
    // a shape without them is painted from its pixel lists.
    bool paintingForms = false;
    ShapeChunkSlot chunkSlots[16];  // by variant, [xq * 4 + yq]
    ShapeSpanSlot spanSlots[16];

    EffectShape() = default;
    EffectShape(const EffectShape &) = delete;
    EffectShape &operator=(const EffectShape &) = delete;

    // The generators are handed the Shape part of an EffectShape.
    static EffectShape *Of(Shape *shape) { return static_cast<EffectShape *>(shape); }
    static const EffectShape *Of(const Shape *shape) { return static_cast<const EffectShape *>(shape); }
    // The variant's place among the sixteen.
    size_t VariantOf(const SubShapeEntry *entry) const { return size_t(entry - &entries[0][0]); }
};

// Sets the shape up empty, generating for `run` with `generator` and one mutex per variant.
void SetUpEffectShape(EffectShape *shape, const EffectRun *run, CreateSubShapeProc generator, bool singleVariant,
                      bool paintingForms);
// Frees every variant, its painting forms and its mutex.
void ReleaseEffectShape(EffectShape *shape);

// Generates, for one quarter-pixel offset, the missing variants of the run's three shapes,
// advancing the host progress by one before and after each. False on failure or cancel
// (*gResult -128 on cancel).
bool GenerateFinalEffectShapes(EffectRun &run, int32_t xq, int32_t yq);
