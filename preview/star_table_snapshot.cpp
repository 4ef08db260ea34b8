// Copies of the star table for the render thread, shared by counting their holders.
#include "preview/star_table_snapshot.h"

#include <cstring>
#include <new>

StarTableSnapshot *TakeStarTableSnapshot(const LightSourceTable &table) {
    auto *snapshot = new (std::nothrow) StarTableSnapshot;
    if (!snapshot) return nullptr;
    LightSourceTable &copy = snapshot->table;
    // When Entries() is false the copy gets no entries and a count of 0, but the rest of the
    // header is still copied.
    const int64_t count = table.Entries() ? table.count : 0;
    if (count > 0) {
        // On allocation failure the partly built snapshot is deleted, so the caller only ever sees
        // null.
        if (ReallocateBuffer(uint64_t(count) * sizeof(LightSource), &copy.entries) != 0) {
            delete snapshot;
            return nullptr;
        }
        std::memcpy(copy.entries.data, table.entries.data, uint64_t(count) * sizeof(LightSource));
    }
    copy.count = count;
    copy.maxRadius = table.maxRadius;
    copy.minY = table.minY;
    copy.maxY = table.maxY;
    copy.changeCount.store(table.changeCount.load());
    copy.complete = table.complete;
    copy.brightMax = table.brightMax;
    copy.brightMin = table.brightMin;
    return snapshot;
}

StarTableSnapshot *HoldStarTableSnapshot(StarTableSnapshot *snapshot) {
    // The caller must already hold the snapshot, so the count cannot reach zero meanwhile and
    // relaxed ordering is enough for the increment.
    if (snapshot) snapshot->holders.fetch_add(1, std::memory_order_relaxed);
    return snapshot;
}

void ReleaseStarTableSnapshot(StarTableSnapshot *snapshot) {
    // Only the call that takes the count from 1 to 0 frees the snapshot. Acquire-release ordering
    // makes that thread see the other holders' work before the table is freed.
    if (!snapshot || snapshot->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    FreeLightSourceList(&snapshot->table);
    delete snapshot;
}
