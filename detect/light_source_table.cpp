// Insertion with suppression, merging, compaction and rescaling of light source lists.
#include "detect/light_source_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/debug_report.h"

namespace {

constexpr int64_t kListGrowth = 8192;
constexpr int kMaxRemembered = 1024;

// Only detected stars that are not yet suppressed take part in overlap and containment tests. User
// and rejected entries never block a candidate and are never suppressed.
bool IsActiveStar(const LightSource &source) {
    return source.kind == LIGHTSOURCE_STAR && !(source.flags & LIGHTSOURCE_SUPPRESSED);
}

double SquaredDistance(const LightSource &a, double x, double y) {
    const double dx = a.x - x, dy = a.y - y;
    return dx * dx + dy * dy;
}

// Treats count 0 as the first entry and resets the bounds to it. The caller must therefore
// increment count after this call, never before.
void IncludeBounds(LightSourceList *list, const LightSource &source) {
    if (list->count == 0) {
        list->maxRadius = source.radius;
        list->minY = list->maxY = source.y;
        return;
    }
    list->maxRadius = std::max(list->maxRadius, source.radius);
    list->minY = std::min(list->minY, source.y);
    list->maxY = std::max(list->maxY, source.y);
}

// Replays IncludeBounds while count rises from zero again, so the first entry resets the bounds.
// An empty list leaves maxRadius, minY and maxY all at 0.
void RecomputeBounds(LightSourceList *list) {
    const LightSource *entries = list->Entries();
    const int64_t count = list->count;
    list->count = 0;
    list->maxRadius = list->minY = list->maxY = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        IncludeBounds(list, entries[i]);
        ++list->count;
    }
}

// First index whose y is not below the given row (entries are in row order).
int64_t FirstAtOrBelowRow(const LightSourceList &list, double y) {
    const LightSource *entries = list.Entries();
    // The binary search is only valid because entries are sorted by y.
    return std::lower_bound(entries, entries + list.count, y,
                            [](const LightSource &s, double row) { return s.y < row; }) -
           entries;
}

// Marks every active star of entries[from, to) that overlaps the candidate, unless one of them
// is at least as large: then the candidate loses and nothing is marked.
bool SuppressOverlapped(LightSource *entries, int64_t from, int64_t to, const LightSource &candidate,
                        double reach) {
    int64_t overlapped[kMaxRemembered];
    int remembered = 0;
    for (int64_t i = from; i < to; ++i) {
        const LightSource &other = entries[i];
        if (!IsActiveStar(other)) continue;
        // A cheap box test rejects far entries before the squared distance is computed.
        if (std::fabs(other.x - candidate.x) > reach || std::fabs(other.y - candidate.y) > reach)
            continue;
        const double d2 = SquaredDistance(other, candidate.x, candidate.y);
        // Two stars overlap when the distance between their centres is under the larger radius, so
        // one centre lies inside the other disc. For example, with radii 3 and 5 (squares 9 and
        // 25) and centres 4 apart, 16 < 25, so they overlap. A NaN distance fails the test and
        // counts as no overlap.
        if (!(d2 < std::max(other.radiusSquared, candidate.radiusSquared))) continue;
        // On equal radii the existing star wins. Returning before any marking leaves the entries
        // untouched when the candidate loses.
        if (other.radiusSquared >= candidate.radiusSquared) return false;
        if (remembered < kMaxRemembered) overlapped[remembered++] = i;
    }
    // Marks are applied only after every entry has been checked, so a late loss never leaves
    // partial marks.
    for (int i = 0; i < remembered; ++i) entries[overlapped[i]].flags |= LIGHTSOURCE_SUPPRESSED;
    return true;
}

}  // namespace

int64_t InsertLightSource(LightSourceList *list, double x, double y, double radius,
                          double radiusSquared, uint32_t brightness, uint32_t red, uint32_t green,
                          uint32_t blue, int32_t kind) {
    LightSource source{};
    source.x = x;
    source.y = y;
    source.radius = radius;
    source.radiusSquared = radiusSquared;
    source.brightness = brightness;
    source.red = red;
    source.green = green;
    source.blue = blue;
    // 0xFFFFFFFE is 1.0 in the list's fraction scale.
    source.intensityFactor = 0xFFFFFFFE;
    source.reserved1 = 0xFFFFFFFF;
    source.kind = source.savedKind = kind;
    source.flags = 0;

    if (kind == LIGHTSOURCE_STAR && list->count > 0) {
        // The larger radius plus one covers every possible overlapping pair. For example, radius 4
        // in a list with maxRadius 10 gives a reach of 11.
        const double reach = std::max(radius, list->maxRadius) + 1.0;
        int64_t from = list->count;
        while (from > 0 && list->Entries()[from - 1].y >= y - reach) --from;
        // Walking back from the end collects the trailing run of rows within reach; the x and y
        // test inside narrows it further. Overlapped stars only get the suppressed flag and stay
        // in place until CompactLightSources.
        if (!SuppressOverlapped(list->Entries(), from, list->count, source, reach)) return -1;
    }

    if (list->count >= list->Capacity()) {
        const uint64_t bytes = uint64_t(list->Capacity() + kListGrowth) * sizeof(LightSource);
        if (ReallocateBufferPreserveContents(bytes, &list->entries) != 0) return -1;
    }

    LightSource *entries = list->Entries();
    int64_t at = list->count;
    while (at > 0 && entries[at - 1].y >= y) --at;
    // The scan stops below any entries of an equal row, so the new entry goes before them. Later
    // entries shift up one place.
    std::memmove(entries + at + 1, entries + at, size_t(list->count - at) * sizeof(LightSource));
    entries[at] = source;
    // Bounds are widened before the count rises, as IncludeBounds requires.
    IncludeBounds(list, source);
    ++list->count;
    return at;
}

bool ListContainsPoint(const LightSourceList &list, double x, double y) {
    if (list.count == 0) return false;
    const LightSource *entries = list.Entries();
    // No star whose centre is more than maxRadius + 1 rows from the point can contain it. That
    // limits the scan to this window.
    for (int64_t i = FirstAtOrBelowRow(list, y - list.maxRadius - 1.0); i < list.count; ++i) {
        const LightSource &s = entries[i];
        if (s.y > y + list.maxRadius + 1.0) break;
        if (IsActiveStar(s) && SquaredDistance(s, x, y) <= s.radiusSquared) return true;
    }
    return false;
}

namespace {

// Appends one list's entries to the table, checking those near the table's previous rows.
void MergeOneList(LightSourceList *table, const LightSourceList &list) {
    LightSource *out = table->Entries();
    const LightSource *in = list.Entries();
    if (list.count == 0) return;
    // With an empty table the list is copied whole, bounds included, with no overlap checks.
    if (table->count == 0) {
        std::memcpy(out, in, size_t(list.count) * sizeof(LightSource));
        table->count = list.count;
        table->maxRadius = list.maxRadius;
        table->minY = list.minY;
        table->maxY = list.maxY;
        return;
    }
    // The table's bottom row is kept before widening. Only list entries within h + 1 of it can
    // overlap rows already in the table.
    const double previousMaxY = table->maxY;
    table->maxRadius = std::max(table->maxRadius, list.maxRadius);
    table->minY = std::min(table->minY, list.minY);
    table->maxY = std::max(table->maxY, list.maxY);
    const double h = table->maxRadius;

    int64_t from = table->count;
    while (from > 0 && !(out[from - 1].y < list.minY - (h + 1.0))) --from;
    // The end is fixed here, so entries appended from this same list are never compared with each
    // other.
    const int64_t tableEnd = table->count;

    int64_t j = 0;
    // Row order holds only if each list's rows follow the previous ones, as with lists given top
    // band first.
    for (; j < list.count && in[j].y <= previousMaxY + h + 1.0; ++j) {
        if (in[j].kind == LIGHTSOURCE_STAR &&
            !SuppressOverlapped(out, from, tableEnd, in[j], h + 1.0))
            continue;
        out[table->count++] = in[j];
    }
    // Rows beyond previousMaxY + h + 1 cannot overlap anything already in the table, so they are
    // copied unchecked.
    for (; j < list.count; ++j) out[table->count++] = in[j];
}

// Merges the earlier pass's entries into the new ones, keeping row order (new entries first
// among equal rows).
void MergeSavedEntries(LightSourceList *table, const LightSource *saved, int64_t savedCount) {
    if (savedCount == 0) return;
    LightSource *entries = table->Entries();
    // Capacity covers this, because the total allocated includes savedCount. inplace_merge is
    // stable, so among equal rows the new entries, which form the first range, stay first.
    std::memcpy(entries + table->count, saved, size_t(savedCount) * sizeof(LightSource));
    std::inplace_merge(entries, entries + table->count, entries + table->count + savedCount,
                       [](const LightSource &a, const LightSource &b) { return a.y < b.y; });
    table->count += savedCount;
}

}  // namespace

void MergeLightSourceLists(LightSourceTable *table, LightSourceList *const *lists,
                           uint64_t listCount, const std::atomic<bool> *terminate) {
    // saved takes over the old buffer and the table starts on a fresh one.
    LightSourceList saved;
    saved.count = table->count;
    saved.entries = table->entries;
    table->entries = TrackedBuffer{};
    table->count = 0;
    table->maxRadius = table->minY = table->maxY = 0.0;

    uint64_t total = uint64_t(saved.count);
    for (uint64_t i = 0; i < listCount; ++i) total += uint64_t(lists[i]->count);
    // The size is at least one entry, so an empty total still requests a non-zero buffer.
    if (ReallocateBuffer(std::max<uint64_t>(total, 1) * sizeof(LightSource), &table->entries) != 0) {
        REPORT_USER(MB_ICONWARNING_FLAG, "RAM Allocation Failure",
                    "Could not allocate memory for the table of Stars.  Some effects will be "
                    "missing.");
        // The old entries are restored. Their bounds must be recomputed because they were zeroed
        // above.
        table->entries = saved.entries;
        table->count = saved.count;
        RecomputeBounds(table);
        return;
    }

    for (uint64_t i = 0; i < listCount; ++i) {
        // Terminating skips the remaining lists, but the earlier entries are still merged back.
        if (terminate && terminate->load(std::memory_order_relaxed)) break;
        MergeOneList(table, *lists[i]);
    }
    MergeSavedEntries(table, saved.Entries(), saved.count);
    DeallocateBuffer(&saved.entries);
    // This removes stars suppressed during merging, including suppressed entries from the earlier
    // pass.
    CompactLightSources(table);
}

void CompactLightSources(LightSourceList *list) {
    LightSource *entries = list->Entries();
    int64_t kept = 0;
    for (int64_t i = 0; i < list->count; ++i)
        if (!(entries[i].flags & LIGHTSOURCE_SUPPRESSED)) entries[kept++] = entries[i];
    list->count = kept;
    RecomputeBounds(list);
}

void RescaleLightSources(LightSourceList *list, double sx, double sy) {
    if (sx == 1.0 && sy == 1.0) return;
    LightSource *entries = list->Entries();
    for (int64_t i = 0; i < list->count; ++i) {
        entries[i].x *= sx;
        entries[i].y *= sy;
        // Radii scale by sx alone, so discs stay circular under unequal scales.
        entries[i].radius *= sx;
        entries[i].radiusSquared = entries[i].radius * entries[i].radius;
    }
    list->maxRadius *= sx;
    // minY is truncated down and maxY raised past its row. For example, with sy = 0.5, minY 7
    // becomes 3 and maxY 101 becomes trunc(50.5) + 1 = 51.
    list->minY = std::trunc(sy * list->minY);
    list->maxY = std::trunc(sy * list->maxY) + 1.0;
}

void FreeLightSourceList(LightSourceList *list) {
    DeallocateBuffer(&list->entries);
    list->count = 0;
    list->maxRadius = list->minY = list->maxY = 0.0;
}

void EmptyLightSourceTable(LightSourceTable *table) {
    FreeLightSourceList(table);
    // Resetting changeCount to 0 differs from FreeLightSourceList, which leaves the table-only
    // fields alone.
    table->changeCount.store(0);
    table->complete = 0;
    table->brightMax = table->brightMin = 0;
}

void AnnounceLightSourceChange(LightSourceTable *table) {
    table->changeCount.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t LightSourceTableHash(const LightSourceTable &table) {
    // These are the standard 64-bit FNV offset basis and prime.
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](const auto &value) {
        // The raw bytes of each field are hashed. Doubles equal in value but different in bits,
        // such as 0.0 and -0.0, hash differently. savedKind and reserved1 are not included.
        const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
        for (size_t i = 0; i < sizeof(value); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (int64_t i = 0; i < table.count; ++i) {
        const LightSource &s = table.Entries()[i];
        add(s.x), add(s.y), add(s.radius), add(s.radiusSquared), add(s.brightness);
        add(s.red), add(s.green), add(s.blue), add(s.intensityFactor), add(s.kind), add(s.flags);
    }
    return h;
}
