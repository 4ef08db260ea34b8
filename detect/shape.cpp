// Shape records: set-up, per-variant locking and lazy generation, pixel buffers.
#include "detect/shape.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "runtime/debug_report.h"

// Any earlier contents of the record are overwritten, not released. A variant whose mutex cannot
// be created is reported and left with none, and LockSubShapeEntry then grants it without locking.
void SetUpShape(Shape *shape, CreateSubShapeProc generator, bool singleVariant) {
    *shape = Shape{};
    shape->createSubShape = generator;
    shape->singleVariant = singleVariant ? 1 : 0;
    for (auto &column : shape->entries) {
        for (SubShapeEntry &entry : column) {
            entry.mutex = platform::CreateMutex(false);
            if (!entry.mutex)
                REPORT_SYSTEM(errno, kTitleUnexpected, "CreateMutex for SubShape protection failed.");
        }
    }
}

// Setting sharedMutexes keeps ReleaseShape from closing these mutexes, since other shapes may
// still lock their variants with them.
void SetUpShapeSharingMutexes(Shape *shape, CreateSubShapeProc generator, bool singleVariant,
                              platform::Mutex *const mutexes[4][4]) {
    *shape = Shape{};
    shape->createSubShape = generator;
    shape->singleVariant = singleVariant ? 1 : 0;
    shape->sharedMutexes = 1;
    for (int xq = 0; xq < 4; ++xq)
        for (int yq = 0; yq < 4; ++yq) shape->entries[xq][yq].mutex = mutexes[xq][yq];
}

// Pixels and count are cleared before `created` is dropped with release ordering. The next
// EnsureSubShape for this variant then takes the generation path again.
void ClearSubShapeEntry(SubShapeEntry *entry) {
    DeallocateBuffer(&entry->pixels);
    entry->count = 0;
    __atomic_store_n(&entry->created, uint8_t(0), __ATOMIC_RELEASE);
    entry->left = entry->top = entry->right = entry->bottom = 0;
}

// Each variant's pixels are freed. Its mutex is closed only when the shape created it, and then
// the whole record is reset, so the entries no longer point at any mutex.
void ReleaseShape(Shape *shape) {
    for (auto &column : shape->entries) {
        for (SubShapeEntry &entry : column) {
            ClearSubShapeEntry(&entry);
            if (entry.mutex && !shape->sharedMutexes) platform::CloseHandle(platform::AsWaitable(entry.mutex));
        }
    }
    *shape = Shape{};
}

// True when the variant may be touched, including when it has no mutex. An abandoned wait is
// released again at once, and it counts as a failure just like a timeout or an error.
bool LockSubShapeEntry(SubShapeEntry *entry) {
    if (!entry->mutex) return true;
    const uint32_t wait =
        platform::WaitForSingleObject(platform::AsWaitable(entry->mutex), platform::kInfinite);
    if (wait == platform::WAIT_OBJECT_0) return true;
    if (wait == platform::WAIT_ABANDONED_0) {
        platform::ReleaseMutex(entry->mutex);
        REPORT_DEBUG(kTitleUnexpected,
                     "Wait for shape creation cache access failed since the owning thread "
                     "exited:  WAIT_ABANDONED");
    } else if (wait == platform::WAIT_TIMEOUT) {
        REPORT_DEBUG(kTitleUnexpected,
                     "Wait for shape creation cache access timed out:  WAIT_TIMEOUT");
    } else {
        REPORT_SYSTEM(errno, kTitleUnexpected,
                      "Attempt to wait for shape creation cache access failed.");
    }
    return false;
}

void UnlockSubShapeEntry(SubShapeEntry *entry) {
    if (entry->mutex) platform::ReleaseMutex(entry->mutex);
}

namespace {

// Picks the format for the caller that met a wrong shape type; any other user, the painter
// included, gets the draw message.
const char *WrongTypeMessage(ShapeUser user) {
    switch (user) {
        case SHAPEUSER_ANALYZE: return "AnalyzeShapeFrom detected shape type other than SHAPE_IMAGE:  %d";
        case SHAPEUSER_SAMPLE: return "SampleShapeFrom detected shape type other than SHAPE_IMAGE:  %d";
        default: return "DrawShapeInto detected shape type other than SHAPE_IMAGE:  %d";
    }
}

int32_t QuarterOf(double v) {
    return std::min(int32_t((v - std::floor(v)) * 4.0), 3);
}

}  // namespace

SubShapeEntry *EnsureSubShape(Shape *shape, double x, double y, ShapeUser user) {
    if (shape->type != SHAPE_IMAGE) {
        DebugReport report = MakeReport(DEBUGKIND_DEBUG);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format is chosen at run time, hence the suppressed format warning.
        ReportMessage(report, 0, kTitleUnexpected, WrongTypeMessage(user), int(shape->type));
#pragma GCC diagnostic pop
        return nullptr;
    }
    // Single-variant shapes always use entry [0][0], whatever the offset.
    const int32_t xq = shape->singleVariant ? 0 : QuarterOf(x);
    const int32_t yq = shape->singleVariant ? 0 : QuarterOf(y);
    SubShapeEntry *entry = &shape->entries[xq][yq];

    // Double-checked: the unlocked acquire load lets ready variants skip the mutex, and the check
    // is repeated under the lock so only one thread runs the generator.
    if (!__atomic_load_n(&entry->created, __ATOMIC_ACQUIRE)) {
        if (!LockSubShapeEntry(entry)) return nullptr;
        bool generated = true;
        if (!__atomic_load_n(&entry->created, __ATOMIC_ACQUIRE)) {
            generated = shape->createSubShape && shape->createSubShape(shape, xq, yq);
            // The painter carries on even when the generator reports failure; only a missing
            // generator stops it.
            if (shape->createSubShape && user == SHAPEUSER_DRAW) generated = true;
        }
        UnlockSubShapeEntry(entry);
        if (!generated) return nullptr;
    }
    // Generation may leave no pixel array. The painter still receives the entry, while both
    // queries fail.
    if (!entry->pixels.data) {
        if (user == SHAPEUSER_DRAW) return entry;
        REPORT_DEBUG(kTitleUnexpected, "NULL SubShapeEntry pointer detected.");
        return nullptr;
    }
    return entry;
}

// Grows to room for `count + n` pixels, in bytes. For example, count 100 and n 50 need 3000 bytes;
// nothing is reallocated when the buffer already holds that.
bool ReserveShapePixels(SubShapeEntry *entry, uint32_t n) {
    const uint64_t wanted = (uint64_t(entry->count) + n) * sizeof(ShapePixel);
    if (wanted <= entry->pixels.size) return true;
    return ReallocateBufferPreserveContents(wanted, &entry->pixels) == 0;
}

// At least one pixel's room is kept, so an empty variant keeps a 20-byte buffer. A failed shrink
// leaves the larger buffer in place.
void TrimShapePixels(SubShapeEntry *entry) {
    const uint64_t used = uint64_t(std::max<uint32_t>(entry->count, 1)) * sizeof(ShapePixel);
    if (used < entry->pixels.size) ReallocateBufferPreserveContents(used, &entry->pixels);
}
