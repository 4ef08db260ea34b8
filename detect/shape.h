// Effect shapes: lists of weighted, coloured pixels relative to a star's pixel, one variant per
// quarter-pixel offset of the star's centre. Variants are generated on first use, at most once,
// under a mutex per variant (or one that shapes share per variant), so any thread that needs one
// either finds it ready or makes it.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "image/tracked_buffer.h"
#include "platform/sync.h"

struct ShapePixel {
    int16_t dx;  // offset from the star's integer pixel
    int16_t dy;
    uint32_t c0, c1, c2;  // colour fractions, working-image channel order
    uint32_t weight;      // intensity fraction (0xFFFFFFFE = 1.0)
};
static_assert(sizeof(ShapePixel) == 20, "shape pixels are packed without gaps");

struct SubShapeEntry {
    uint8_t created = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    uint32_t count = 0;
    TrackedBuffer pixels;  // ShapePixel array
    platform::Mutex *mutex = nullptr;

    ShapePixel *Pixels() const { return static_cast<ShapePixel *>(pixels.data); }
};

inline constexpr uint32_t SHAPE_IMAGE = 0;

struct Shape;
using CreateSubShapeProc = bool (*)(Shape *shape, int32_t xq, int32_t yq);
struct RenderingParameterSet;

struct Shape {
    SubShapeEntry entries[4][4];  // [xq][yq]
    uint32_t type = SHAPE_IMAGE;
    uint8_t singleVariant = 0;
    uint8_t mipmaps = 0;
    uint8_t sharedMutexes = 0;  // the variants' mutexes belong to whoever set the shape up
    CreateSubShapeProc createSubShape = nullptr;
    const RenderingParameterSet *parameters = nullptr;
    double radius = 0.0;  // analysis templates: the radius the generator draws
};

// Clears the record, installs the generator and creates one mutex per variant.
void SetUpShape(Shape *shape, CreateSubShapeProc generator, bool singleVariant);
// The same with the variants locked by the given mutexes ([xq][yq]), which many shapes may
// share: they stay the caller's, to close after every shape that uses them is released.
void SetUpShapeSharingMutexes(Shape *shape, CreateSubShapeProc generator, bool singleVariant,
                              platform::Mutex *const mutexes[4][4]);
// Frees every variant's pixels and its own mutex and clears the record.
void ReleaseShape(Shape *shape);
// Frees the pixels of one variant and marks it not created.
void ClearSubShapeEntry(SubShapeEntry *entry);

bool LockSubShapeEntry(SubShapeEntry *entry);
void UnlockSubShapeEntry(SubShapeEntry *entry);

// Who asks for a variant: the two queries fail on a missing generator or pixel array, the
// painter goes on with what it gets.
enum ShapeUser : int32_t {
    SHAPEUSER_ANALYZE,
    SHAPEUSER_SAMPLE,
    SHAPEUSER_DRAW,
};
// The variant for a star centred at (x, y), generated if needed; null on failure.
SubShapeEntry *EnsureSubShape(Shape *shape, double x, double y, ShapeUser user);

bool ReserveShapePixels(SubShapeEntry *entry, uint32_t n);
// Appends one pixel, growing the buffer by `growth` pixels when it is full (inline: the
// generators call it for every pixel they keep).
inline bool AppendShapePixel(SubShapeEntry *entry, const ShapePixel &pixel, uint32_t growth) {
    if ((uint64_t(entry->count) + 1) * sizeof(ShapePixel) > entry->pixels.size &&
        !ReserveShapePixels(entry, growth > 1 ? growth : 1))
        return false;
    entry->Pixels()[entry->count++] = pixel;
    return true;
}
// Shrinks the pixel buffer to the pixels in use.
void TrimShapePixels(SubShapeEntry *entry);

// ---- Statistics of the analysis image under a shape.

// Reads the three colour channels (24-bit scale) of the analysis image at an integer position.
using ShapeReadProc = void (*)(const void *context, int32_t x, int32_t y, uint32_t rgb[3]);
struct ShapeAnalysisSource {
    ShapeReadProc read = nullptr;
    const void *context = nullptr;
    ImageRect rect{};  // left, top inclusive; right, bottom exclusive
};

struct ShapeStatistics {
    uint32_t minimum;
    uint32_t mean;
    uint32_t maximum;
    double deviation;
    double level;  // mean - deviation
};
// The statistics and the weighted mean colour of the source's pixels under the shape's variant
// placed at (x, y); pixels outside the source's rect are left out.
bool AnalyzeShapeFrom(const ShapeAnalysisSource &source, Shape *shape, double x, double y,
                      ShapeStatistics *statistics);
bool SampleShapeFrom(const ShapeAnalysisSource &source, Shape *shape, double x, double y, ImageSample *sample);
